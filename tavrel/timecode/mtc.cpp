// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/timecode/mtc.h"

namespace timecode {

// Eight pieces carry one label and span two frames, so index 11 is piece 3 of the label at start +
// 2. index must not be negative, or the remainder would not be a piece number.
std::uint8_t mtcQuarterFrameData(std::int64_t start, std::int64_t index, Rate r) {
    const int piece = int(index % 8);
    const Label l = toLabel(start + 2 * (index / 8), r);
    int value = 0;
    switch (piece) {
    case 0:
        value = l.frames & 0x0F;
        break;
    case 1:
        value = (l.frames >> 4) & 0x01;
        break;
    case 2:
        value = l.seconds & 0x0F;
        break;
    case 3:
        value = (l.seconds >> 4) & 0x03;
        break;
    case 4:
        value = l.minutes & 0x0F;
        break;
    case 5:
        value = (l.minutes >> 4) & 0x03;
        break;
    case 6:
        value = l.hours & 0x0F;
        break;
    default:
        // Hours need five bits, so the fifth shares this piece with the rate: hour 17 at rate
        // value 3 gives 1 | 6 = 7, and the byte 0x77.
        value = ((l.hours >> 4) & 0x01) | (int(r) << 1);
        break;
    }
    return std::uint8_t(piece << 4 | value);
}

std::array<std::uint8_t, 10> mtcFullFrame(std::int64_t n, Rate r) {
    const Label l = toLabel(n, r);
    return {0xF0,
            0x7F,
            0x7F,
            0x01,
            0x01,
            std::uint8_t(int(r) << 5 | l.hours),
            std::uint8_t(l.minutes),
            std::uint8_t(l.seconds),
            std::uint8_t(l.frames),
            0xF7};
}

void MtcParser::reset() {
    *this = MtcParser{};
}

std::optional<MtcParser::Event> MtcParser::feed(std::uint8_t byte) {
    if (byte >= 0xF8) return std::nullopt; // real-time bytes may come anywhere
    if (byte & 0x80) {
        std::optional<Event> e;
        // Only F7 completes a message. Any other status byte drops a sysex that was still being
        // collected.
        if (byte == 0xF7 && state_ == State::Sysex) e = sysexEnd();
        state_ = byte == 0xF1 ? State::QuarterData : byte == 0xF0 ? State::Sysex : State::Skip;
        sysexLength_ = 0;
        return e;
    }
    if (state_ == State::QuarterData) {
        state_ = State::Skip; // one data byte; no running status for F1
        return quarterFrame(byte);
    }
    if (state_ == State::Sysex) {
        if (sysexLength_ < int(sysex_.size())) sysex_[size_t(sysexLength_)] = byte;
        // Counts on past the end of the buffer, so sysexEnd() sees that an overlong message has
        // the wrong length.
        ++sysexLength_;
    }
    return std::nullopt;
}

std::optional<MtcParser::Event> MtcParser::quarterFrame(std::uint8_t data) {
    const int piece = data >> 4;
    if (piece > 7) return std::nullopt;
    if (piece != next_) {
        // Out of order: start again, from this piece when it opens a label.
        locked_ = false;
        inOrder_ = 0;
        if (piece != 0) {
            // No piece equals -1, so everything is ignored until a piece 0 comes.
            next_ = -1;
            return std::nullopt;
        }
    }
    pieces_[size_t(piece)] = data & 0x0F;
    next_ = (piece + 1) % 8;
    ++inOrder_;
    // Once locked, each piece moves the position on by one quarter frame, and each gives an event.
    if (locked_) ++position_;
    if (piece != 7 || inOrder_ < 8) {
        if (!locked_) return std::nullopt;
        return Event{Event::QuarterFrame, position_, rate_, false};
    }
    const Rate rate = Rate((pieces_[7] >> 1) & 0x03);
    const Label l{(pieces_[6] | (pieces_[7] & 0x01) << 4), (pieces_[4] | (pieces_[5] & 0x03) << 4),
                  (pieces_[2] | (pieces_[3] & 0x03) << 4), (pieces_[0] | (pieces_[1] & 0x01) << 4)};
    const auto frame = toFrame(l, rate);
    // No frame has this label. next_ is already 0, so the following label can be collected from
    // its first piece.
    if (!frame) {
        locked_ = false;
        inOrder_ = 0;
        return std::nullopt;
    }
    // The label names the frame at piece 0, and piece 7 comes seven quarter frames later. Frame
    // 100 gives 407; eight more pieces count to 415, which is what frame 102 gives, so steady
    // running is no jump.
    const std::int64_t position = *frame * 4 + 7;
    const bool jumped = !locked_ || position != position_ || rate != rate_;
    locked_ = true;
    position_ = position;
    rate_ = rate;
    return Event{Event::QuarterFrame, position_, rate_, jumped};
}

std::optional<MtcParser::Event> MtcParser::sysexEnd() {
    const auto& s = sysex_;
    // The eight bytes are those between F0 and F7. s[1] is not compared, so a message for any
    // device is taken.
    if (sysexLength_ != 8 || s[0] != 0x7F || s[2] != 0x01 || s[3] != 0x01) return std::nullopt;
    const Rate rate = Rate((s[4] >> 5) & 0x03);
    const auto frame = toFrame(Label{s[4] & 0x1F, s[5], s[6], s[7]}, rate);
    if (!frame) return std::nullopt;
    // A full frame breaks the run of pieces: the next complete label has to lock again and is
    // reported as a jump.
    locked_ = false;
    inOrder_ = 0;
    next_ = -1;
    rate_ = rate;
    return Event{Event::FullFrame, *frame * 4, rate, true};
}

} // namespace timecode
