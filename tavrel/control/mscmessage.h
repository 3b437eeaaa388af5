// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// MIDI Show Control messages, apart from any port:
//   F0 7F <device> 02 <command format> <command> <data> F7
// For the cue commands the data is a cue number, then optionally 00 and a
// cue list, then optionally 00 and a cue path; each is ASCII digits with
// points between them ("5", "12.5", "235.6.5"). Device 0-111 is one device, 112-126 a group,
// 127 every device (all-call); command format 7F is every format.
namespace msc {

constexpr std::uint8_t AllCall = 0x7F;
constexpr std::uint8_t AllFormats = 0x7F;
constexpr int MaxNumberChars = 16; // a cue, list or path number

enum Command : std::uint8_t {
    Go = 0x01,
    Stop = 0x02,
    Resume = 0x03,
    TimedGo = 0x04,
    Load = 0x05,
    Set = 0x06,
    Fire = 0x07,
    AllOff = 0x08,
    Restore = 0x09,
    Reset = 0x0A,
    GoOff = 0x0B,
};

struct Message {
    std::uint8_t device = AllCall;
    std::uint8_t format = AllFormats;
    std::uint8_t command = Go;
    QString cue, list, path; // empty: not given
    bool operator==(const Message&) const = default;
};

// The command's name ("GO", "ALL_OFF"), or its number in hex when it has none.
QString commandName(std::uint8_t command);
std::optional<std::uint8_t> commandByName(const QString& name);

// True when the bytes are a MIDI Show Control message at all (the header),
// so that the caller can tell MSC from other system exclusive messages.
bool isMsc(std::span<const std::uint8_t> bytes);

// A whole MSC message read; nothing (and `why` says what was wrong) when its
// framing, a byte or a number field is wrong. Commands other than the cue
// commands keep their data unread (cue empty).
std::optional<Message> parse(std::span<const std::uint8_t> bytes, QString* why = nullptr);

// The bytes of a message (cue fields written for the commands that carry
// them: GO, STOP, RESUME, LOAD, GO_OFF).
std::vector<std::uint8_t> encode(const Message& m);

// Whether a cue, list or path number is well formed: 1 to MaxNumberChars of
// digits and points, a point only between two digits.
bool validNumber(const QString& n);

// The row (from 0) a cue number names: its whole part minus 1; nothing for a
// cue number with a part after the point other than zeros, or below 1.
std::optional<int> cueRow(const QString& cue);

} // namespace msc
