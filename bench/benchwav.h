// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

// `frames` stereo frames of a constant in a 32-bit float WAV at 44100 Hz
// (one second of 0.5 unless told otherwise).
inline QString writeBenchWav(const QString& path, int frames = 44100, float value = 0.5f) {
    const int channels = 2;
    QByteArray b;
    const auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = uint32_t(frames) * channels * 4;
    b.append("RIFF");
    u32(36 + data);
    b.append("WAVEfmt ");
    u32(16);
    u16(3);
    u16(channels);
    u32(44100);
    u32(44100 * channels * 4);
    u16(channels * 4);
    u16(32);
    b.append("data");
    u32(data);
    for (int i = 0; i < frames * channels; ++i)
        b.append(reinterpret_cast<const char*>(&value), 4);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size()) return {};
    return path;
}
