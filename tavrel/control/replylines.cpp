// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/replylines.h"

#include "common/win1252.h"

#include <QStringDecoder>

// Cuts raw bytes from the players into clean reply texts: the feed() methods pass bytes to a
// splitter that keeps unfinished input between calls, while the local bus functions handle one
// whole block each.
QByteArray WithoutLineEnd(QByteArray text) {
    while (text.endsWith('\r') || text.endsWith('\n'))
        text.chop(1);
    return text;
}

QList<QByteArray> ReplyLines::feed(const QByteArray& bytes) {
    QList<QByteArray> out;
    for (QByteArray& line : lines_.feed(bytes)) {
        line = WithoutLineEnd(std::move(line));
        if (!line.isEmpty()) out.append(line);
    }
    return out;
}

QList<QByteArray> ReplyPackets::feed(const QByteArray& bytes) {
    QList<QByteArray> out = packets_.feed(bytes);
    out.removeIf([](const QByteArray& packet) { return packet.isEmpty(); });
    return out;
}

std::optional<QByteArray> BusReplyText(quint32 tag, const QByteArray& payload) {
    if (tag != 0) return std::nullopt;
    QStringDecoder utf16(QStringConverter::Utf16LE);
    // Clearing the lowest bit of the size drops an odd last byte, half a UTF-16 unit: 7 bytes
    // become 6.
    QString text = utf16(payload.left(payload.size() & ~qsizetype(1)));
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0) text.truncate(nul);
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first).unicode() <= ' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= ' ')
        --last;
    if (first == last) return std::nullopt;
    return toWin1252(text.mid(first, last - first));
}

QByteArray HostBusText(const QByteArray& text) {
    // The NUL counts in the size, so three bytes of text make a frame of four.
    return text + '\0';
}
