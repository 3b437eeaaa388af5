// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/framing.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the players send back, taken apart without any socket, so that tests
// and the fuzzer drive it directly.
//
// TCP delivers bytes, not messages: one read may hold several replies, or part
// of one. ReplyLines keeps the bytes of one connection and gives back every
// complete reply: the text before each CR LF, without trailing CR and LF bytes.
// Empty replies are skipped. A CR or LF alone does not end a reply (the
// player's "could not render" error holds LF CR inside). A reply longer than
// MaxReply is dropped whole, with the rest of it up to the next CR LF, so a
// peer that never ends a line cannot grow the buffer without bound.
class ReplyLines {
public:
    static constexpr qsizetype MaxReply = 64 * 1024;
    QList<QByteArray> feed(const QByteArray& bytes);
    int dropped() const { return lines_.dropped(); }
    qsizetype buffered() const { return lines_.buffered(); }

private:
    LineSplitter lines_{MaxReply};
};

// Removes every trailing CR and LF byte.
QByteArray WithoutLineEnd(QByteArray text);

// Serial packets: STX text ETX. Bytes outside a packet are ignored, NUL bytes
// are discarded, a new STX inside a packet starts the packet again, and a
// packet longer than PacketSplitter::MaxPacket is dropped. Empty packets are skipped.
class ReplyPackets {
public:
    QList<QByteArray> feed(const QByteArray& bytes);
    int dropped() const { return packets_.dropped(); }

private:
    PacketSplitter packets_;
};

// The text of a block the player sent on the local bus: UTF-16LE up to the
// first NUL character (or the end), trimmed of blanks and control characters
// at both ends and brought to the 8-bit text of the protocol. Nothing when the
// block's tag is not 0 or no text remains.
std::optional<QByteArray> BusReplyText(quint32 tag, const QByteArray& payload);

// The frame the host writes on the local bus (lineFrame and packetFrame on
// TCP and serial).
QByteArray HostBusText(const QByteArray& text); // text NUL
