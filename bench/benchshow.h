#pragma once
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QFile>

// The 999-cue show the benchmarks open. varied: every cue type, some auto-play
// cues and some coloured rows too, so the grid draws every kind of cell.
inline void writeBenchShow(const QString& path, bool varied) {
    CueFile f;
    f.open(path, true);
    const Settings s;
    for (int i = 0; i < 999; ++i) {
        CueRecord r = newCueRecord(s);
        r.Description = QString("Q%1-Cue number %1 with a longer description").arg(i);
        r.File = i % 3 ? QString::number(i) : QStringLiteral("0");
        r.TriggerKey = i % 29;
        if (varied) {
            r.CueType = QString::number(i % 10);
            r.AutoPlay = i % 7 ? "0" : "1";
            r.BgndColor = i % 11 ? s.BgndColor : 0x00C0FF;
        }
        f.write(i, r);
    }
}

// One second of a constant in a 32-bit float stereo WAV.
inline QString writeBenchWav(const QString& path) {
    const int frames = 44100, channels = 2;
    QByteArray b;
    const auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = frames * channels * 4;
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
    const float v = 0.5f;
    for (int i = 0; i < frames * channels; ++i)
        b.append(reinterpret_cast<const char*>(&v), 4);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(b);
    return path;
}
