/*
 * Cuts a byte stream into messages and wraps outgoing text in the same two framings. Both
 * splitters keep unfinished input between calls, so a message may arrive in pieces. Overlong ones
 * are dropped and counted, and reading resumes at the next frame.
 */
#include "velmora/core/framing.h"

#include "common/videoprotocol.h"

QList<QByteArray> LineSplitter::feed(const QByteArray& bytes) {
    QList<QByteArray> lines;
    buffer_ += bytes;
    for (;;) {
        const qsizetype end = buffer_.indexOf(VideoProtocol::LineEnd);
        if (end < 0) break;
        // This line end closes a line already counted as dropped; its tail must not pass for a
        // message.
        if (discarding_)
            discarding_ = false;
        else if (end > MaxLine)
            ++dropped_;
        else
            lines.append(buffer_.left(end));
        // The line end is two bytes, CR and LF.
        buffer_.remove(0, end + 2);
    }
    if (buffer_.size() > MaxLine) {
        if (!discarding_) ++dropped_;
        discarding_ = true;
        // Keep a trailing CR: it may be the first half of the line end.
        buffer_ = buffer_.endsWith('\r') ? QByteArray("\r") : QByteArray();
    }
    return lines;
}

QList<QByteArray> PacketSplitter::feed(const QByteArray& bytes) {
    QList<QByteArray> packets;
    for (const char c : bytes) {
        if (c == '\0') continue;
        // A new start byte discards an unfinished packet without counting it.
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
