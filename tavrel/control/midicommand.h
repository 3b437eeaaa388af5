// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The MIDI command text of a "Midi Output" cue: dot-separated fields, read
// without regard to case.
//   field 1: two characters, a hexadecimal message-type digit and the device
//            digit 1-9 (the MIDI channel counted from 1);
//   field 2: the first data byte;
//   field 3: the second data byte (optional).
// With two fields the data byte is decimal ("C1.10": program 10); with three
// both data bytes are hexadecimal ("91.3C.7F": note-on 60, velocity 127).
//
// A text that begins with the word "MSC" is a MIDI Show Control command
// instead (no text of the dotted form begins so), words apart by spaces:
//   MSC <command> [<cue> [<list> [<path>]]] [DEVICE <0-127>] [FORMAT <hex>|ALL]
// ("MSC GO 5", "msc load 12.5 2 device 3 format 10", "MSC ALL_OFF"). The
// commands are GO, STOP, RESUME, LOAD and GO_OFF (a cue number optional) and
// ALL_OFF, RESTORE and RESET (none); the device is 127 (every device) and the
// command format 7F (every format) unless given.
struct MidiShortMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::optional<std::uint8_t> data2; // two-field commands leave the second byte as it was
    std::vector<std::uint8_t> sysex;   // an MSC command: these bytes are sent instead
};

struct MidiParseResult {
    std::optional<MidiShortMessage> message; // nothing when the text is refused
    QString error;                           // the operator's message when refused
};

// midiChannel: the remote-control channel as set (1-16); cues may not send on it.
MidiParseResult ParseMidi(const QString& command, int midiChannel);

// The "Midi Command problem" box for a refused command.
void ShowMidiCommandProblem(const QString& error);
