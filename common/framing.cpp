// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/framing.h"

#include "common/videoprotocol.h"

// Cuts byte streams into frames and builds the frames to send. Both splitters keep an unfinished
// frame between feed() calls, so input may be cut at any byte and one call may return no frame or
// several. An oversized frame is counted once, and the rest of it is skipped until the stream is
// back in step.
QList<QByteArray> LineSplitter::feed(const QByteArray& bytes) {
    QList<QByteArray> lines;
    buffer_ += bytes;
    for (;;) {
        const qsizetype end = buffer_.indexOf(VideoProtocol::LineEnd);
        if (end < 0) break;
        // This line end closes an overlong line that was already counted: its tail is thrown away
        // and normal reading resumes.
        if (discarding_)
            discarding_ = false;
        else if (end > maxLine_)
            ++dropped_;
        else
            lines.append(buffer_.left(end));
        buffer_.remove(0, end + 2);
    }
    // A trailing CR may be the first half of the line end: it is kept, and
    // not counted in the line's length.
    const bool halfEnd = buffer_.endsWith('\r');
    // With maxLine_ 4, "abcd\r" is kept (5 - 1 = 4) while "abcde" is dropped.
    if (buffer_.size() - (halfEnd ? 1 : 0) > maxLine_) {
        if (!discarding_) ++dropped_;
        discarding_ = true;
        // The CR must stay, or an LF that opens the next feed() would not be recognised as the
        // line end.
        buffer_ = halfEnd ? QByteArray("\r") : QByteArray();
    }
    return lines;
}

QByteArray LineSplitter::takeRest() {
    // The tail of a dropped line must not pass for a whole line.
    QByteArray rest = discarding_ ? QByteArray() : buffer_;
    if (rest.endsWith('\r')) rest.chop(1);
    buffer_.clear();
    discarding_ = false;
    return rest;
}

QList<QByteArray> PacketSplitter::feed(const QByteArray& bytes) {
    QList<QByteArray> packets;
    for (const char c : bytes) {
        if (c == '\0') continue;
        if (c == VideoProtocol::Stx) {
            inPacket_ = true;
            packet_.clear();
        } else if (!inPacket_) {
            continue;
        } else if (c == VideoProtocol::Etx) {
            packets.append(packet_);
            packet_.clear();
            inPacket_ = false;
        } else if (packet_.size() >= MaxPacket) {
            // ETX is tested before this, so a packet of exactly MaxPacket bytes still passes; one
            // more byte drops it.
            ++dropped_;
            packet_.clear();
            inPacket_ = false;
        } else {
            packet_ += c;
        }
    }
    return packets;
}

QByteArray lineFrame(const QByteArray& text) {
    return text + VideoProtocol::LineEnd;
}

QByteArray packetFrame(const QByteArray& text) {
    return VideoProtocol::Stx + text + VideoProtocol::Etx;
}
