#include "tavrel/control/replylines.h"

#include "common/videoprotocol.h"
#include "common/win1252.h"

#include <QStringDecoder>

QByteArray WithoutLineEnd(QByteArray text) {
    while (text.endsWith('\r') || text.endsWith('\n'))
        text.chop(1);
    return text;
}

QList<QByteArray> ReplyLines::feed(const QByteArray& bytes) {
    QList<QByteArray> out;
    buffer_ += bytes;
    qsizetype start = 0;
    for (qsizetype end; (end = buffer_.indexOf("\r\n", start)) >= 0; start = end + 2)
        take(buffer_.mid(start, end - start), out);
    buffer_.remove(0, start);
    // Keep a trailing CR: it may be the first half of the next line end.
    const qsizetype keep = buffer_.endsWith('\r') ? 1 : 0;
    if (buffer_.size() - keep > MaxReply) {
        if (!discarding_) ++dropped_;
        discarding_ = true;
        buffer_.remove(0, buffer_.size() - keep);
    }
    return out;
}

void ReplyLines::take(QByteArray line, QList<QByteArray>& out) {
    if (std::exchange(discarding_, false)) return;
    if (line.size() > MaxReply) {
        ++dropped_;
        return;
    }
    line = WithoutLineEnd(std::move(line));
    if (!line.isEmpty()) out.append(line);
}

QList<QByteArray> ReplyPackets::feed(const QByteArray& bytes) {
    QList<QByteArray> out;
    for (const char c : bytes) {
        if (c == VideoProtocol::Stx) {
            inPacket_ = true;
            packet_.clear();
        } else if (!inPacket_ || c == '\0') {
            continue;
        } else if (c == VideoProtocol::Etx) {
            inPacket_ = false;
            if (!packet_.isEmpty()) out.append(std::exchange(packet_, {}));
        } else if (packet_.size() >= ReplyLines::MaxReply) {
            ++dropped_;
            inPacket_ = false;
            packet_.clear();
        } else {
            packet_.append(c);
        }
    }
    return out;
}

std::optional<QByteArray> BusReplyText(quint32 tag, const QByteArray& payload) {
    if (tag != 0) return std::nullopt;
    QStringDecoder utf16(QStringConverter::Utf16LE);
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

QByteArray HostLine(const QByteArray& text) {
    return text + VideoProtocol::LineEnd;
}

QByteArray HostPacket(const QByteArray& text) {
    return VideoProtocol::Stx + text + VideoProtocol::Etx;
}

QByteArray HostBusText(const QByteArray& text) {
    return text + '\0';
}
