// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/tools/wavheader.h"

#include <QFile>
#include <QtEndian>

namespace {

// Walks a RIFF file's chunks to the data chunk and compares the size it declares with the bytes
// that follow it, turning both into seconds by the byte rate of the fmt chunk, which has to come
// earlier.
quint32 le32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

std::optional<WavLengths> wavCutShort(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = f.read(64 * 1024); // the chunks before the data
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    quint32 bytesPerSecond = 0, blockAlign = 0;
    for (qsizetype at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(at, 4);
        const quint32 size = le32(head, at + 4);
        if (id == "fmt " && at + 8 + 14 <= head.size()) {
            bytesPerSecond = le32(head, at + 8 + 8);
            blockAlign = qFromLittleEndian<quint16>(head.constData() + at + 8 + 12);
        } else if (id == "data") {
            if (bytesPerSecond == 0 || size == 0 || size == 0xFFFFFFFFu) return std::nullopt;
            const qint64 held = std::max<qint64>(0, f.size() - (at + 8));
            // A shortfall of up to one block is let pass: with blockAlign 4 and size 1000, 996
            // bytes held give nothing and 995 give lengths.
            if (qint64(size) <= held + qint64(blockAlign)) return std::nullopt;
            return WavLengths{double(size) / bytesPerSecond, double(held) / bytesPerSecond};
        }
        at += 8 + qsizetype(size) + (size & 1); // chunks are padded to even sizes
    }
    return std::nullopt;
}
