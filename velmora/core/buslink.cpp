// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/core/buslink.h"

#include "common/win1252.h"
#include "velmora/core/strictnumber.h"

// The same 0 goes back to the sender for an ignored block as for a handled one, so the result does
// not show whether the tag was accepted.
BusLink::BusLink(QObject* parent) : PlayerLink(parent) {
    server_.setHandler([this](const LocalBus::Block& block) -> qint32 {
        const std::optional<QString> text = messageText(block.tag, block.payload);
        if (!text) return 0;
        emit messageReceived(*text);
        emit messageHandled(block.sender);
        return 0;
    });
}

bool BusLink::listen(const QString& windowClass, const QString& caption) {
    return server_.listen(windowClass, caption);
}

QByteArray BusLink::replyBytes(const QString& reply) {
    // size() counts UTF-16 units, not bytes: "ok" gives 4 bytes, and the terminator makes 6.
    QByteArray bytes(reinterpret_cast<const char*>(reply.utf16()), reply.size() * 2);
    bytes.append(2, '\0');
    return bytes;
}

std::optional<QString> BusLink::messageText(quint32 tag, const QByteArray& payload) {
    // Only the low byte decides: tag 0x100 is accepted, 0x101 is not.
    if ((tag & 0xFF) != 0) return std::nullopt;
    // Bytes after the first NUL are ignored; a payload without one is taken whole.
    const qsizetype nul = payload.indexOf('\0');
    return TrimBlanks(fromWin1252(nul < 0 ? payload : payload.left(nul)));
}

PlayerLink::SendStatus BusLink::sendReply(const QString& reply) {
    const LocalBus::SendResult r = LocalBus::send(host_, 0, server_.name(), replyBytes(reply));
    if (!r.delivered) return SendStatus::Failed;
    return r.result == 0 ? SendStatus::Sent : SendStatus::Rejected;
}
