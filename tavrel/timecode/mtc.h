// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/timecode/timecode.h"

#include <array>
#include <cstdint>
#include <optional>

// MIDI time code: the quarter-frame messages (F1 0n..7n, four a frame, eight
// carrying one label across two frames) and the full-frame message
// (F0 7F dev 01 01 hr mn sc fr F7, sent at a locate). Plain code, no
// allocation: the audio thread encodes and parses with it.
namespace timecode {

// Quarter frame `index` of a run that starts at frame `start`: the run sends
// piece index % 8, and the label it carries is that of the even frame
// start + 2 * (index / 8). Its status byte is F1.
std::uint8_t mtcQuarterFrameData(std::int64_t start, std::int64_t index, Rate r);

// The full-frame sysex of frame `n` (all-call device 7F).
std::array<std::uint8_t, 10> mtcFullFrame(std::int64_t n, Rate r);

// Reads MTC from a stream of MIDI bytes (running status, other messages and
// real-time bytes between are skipped).
//
// A position is counted in quarter frames from 00:00:00:00. After the eighth
// piece in order (0..7) the parser knows the label sent with piece 0 and is
// locked; the label arrives as the eighth piece does, 1.75 frames after its
// frame began, so that piece reports label * 4 + 7, and each later piece one
// quarter more. A piece out of order (a gap, time running backwards) unlocks
// until eight pieces in order have come again. A full frame is a locate: it
// reports its frame (label * 4) and unlocks, the quarter frames that follow
// lock anew.
class MtcParser {
public:
    struct Event {
        enum Kind : std::uint8_t { QuarterFrame, FullFrame } kind = QuarterFrame;
        std::int64_t quarters = 0; // position in quarter frames
        Rate rate = Rate::Fps25;
        bool jumped = false; // the first position after a lock, a locate or a jump
    };

    std::optional<Event> feed(std::uint8_t byte);
    bool locked() const { return locked_; }
    void reset();

private:
    std::optional<Event> quarterFrame(std::uint8_t data);
    std::optional<Event> sysexEnd();

    enum class State : std::uint8_t { Idle, QuarterData, Sysex, Skip } state_ = State::Idle;
    std::array<std::uint8_t, 8> pieces_{};
    int next_ = -1;       // the piece expected next; -1: none in order yet
    int inOrder_ = 0;     // pieces in order since the last break
    bool locked_ = false; // a label was read and later pieces kept in order
    bool justLocked_ = false;
    std::int64_t position_ = 0; // quarters, while locked
    Rate rate_ = Rate::Fps25;
    std::array<std::uint8_t, 12> sysex_{};
    int sysexLength_ = 0;
};

} // namespace timecode
