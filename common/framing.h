// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QList>

// Byte-stream framers of the video protocol's links, the same both ways (the
// player reads its host's commands with them, the host its players' replies),
// kept apart from the sockets so that tests and the fuzzer drive them directly.

// TCP line mode: lines end with CR LF. feed() returns the complete lines, CR LF
// removed. A line longer than MaxLine is dropped whole (with the rest of it up
// to the next CR LF) and counted in dropped().
class LineSplitter {
public:
    static constexpr qsizetype MaxLine = 1024 * 1024;
    explicit LineSplitter(qsizetype maxLine = MaxLine) : maxLine_(maxLine) {}
    QList<QByteArray> feed(const QByteArray& bytes);
    int dropped() const { return dropped_; }
    qsizetype buffered() const { return buffer_.size(); }
    // The unfinished line so far (a half line end removed), taken out: for a
    // peer that ends its last line without CR LF.
    QByteArray takeRest();

private:
    qsizetype maxLine_;
    QByteArray buffer_;
    bool discarding_ = false;
    int dropped_ = 0;
};

// Serial packets: STX text ETX. Bytes outside a packet are ignored, NUL bytes
// are discarded, and a new STX inside a packet starts the packet again. A
// packet longer than MaxPacket is dropped and counted.
class PacketSplitter {
public:
    static constexpr qsizetype MaxPacket = 64 * 1024;
    QList<QByteArray> feed(const QByteArray& bytes);
    int dropped() const { return dropped_; }

private:
    QByteArray packet_;
    bool inPacket_ = false;
    int dropped_ = 0;
};

// The frames the player writes.
QByteArray lineFrame(const QByteArray& text);   // text CR LF
QByteArray packetFrame(const QByteArray& text); // STX text ETX
