// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as what a video player sends the host: TCP lines, serial packets
// and a bus block. Every reply is non-empty, bounded and free of its framing,
// and the lines do not depend on where the reads were cut.
#include "tavrel/control/replylines.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ReplyLines whole;
    const QList<QByteArray> lines = whole.feed(bytes);
    for (const QByteArray& line : lines)
        if (line.isEmpty() || line.size() > ReplyLines::MaxReply || line.contains("\r\n") ||
            line.endsWith('\r') || line.endsWith('\n'))
            std::abort();
    const qsizetype cut = size ? qsizetype(data[0]) * qsizetype(size) / 256 : 0;
    ReplyLines pieces;
    if (pieces.feed(bytes.left(cut)) + pieces.feed(bytes.mid(cut)) != lines) std::abort();

    ReplyPackets packets;
    for (const QByteArray& packet : packets.feed(bytes))
        if (packet.isEmpty() || packet.size() > ReplyLines::MaxReply || packet.contains('\x02') ||
            packet.contains('\x03') || packet.contains('\0'))
            std::abort();

    if (const std::optional<QByteArray> text = BusReplyText(0, bytes))
        if (text->isEmpty() || uchar(text->front()) <= ' ' || uchar(text->back()) <= ' ' ||
            text->contains('\0'))
            std::abort();
    return 0;
}
