// SPDX-License-Identifier: GPL-3.0-or-later
#include "testmedia.h"

#include "support/runprogram.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace {
// Builds small WAV files and a CD image in a test's folder, and takes peak and RMS levels to check
// a program's sound against. Each WAV is a 44-byte header followed by interleaved samples; the
// header states the data size up front, so the frame, channel and bit counts given here must match
// what the writer then appends. The index, sine and 32-bit constant files all go through one float
// writer that asks a callback for each sample. Peaks come from a separate decode by ffmpeg, so
// they don't depend on the engine under test.
QByteArray wavHeader(int frames, int channels, int bits, bool isFloat) {
    QByteArray h;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](uint16_t v) {
        h.append(char(v & 0xFF));
        h.append(char(v >> 8));
    };
    // 100 stereo frames of 32 bits give 100 * 2 * 4 = 800 bytes. The cast comes first so that the
    // product is unsigned.
    const uint32_t data = uint32_t(frames) * channels * (bits / 8);
    h.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so it is 44 - 8 = 36 plus the data: 836 for
    // 800 bytes.
    u32(36 + data);
    h.append("WAVEfmt ");
    u32(16);
    // Format 3 is IEEE float, 1 is integer PCM; with the wrong one a reader takes the sample bits
    // for the other kind.
    u16(isFloat ? 3 : 1);
    u16(uint16_t(channels));
    u32(44100);
    u32(44100u * channels * (bits / 8));
    u16(uint16_t(channels * (bits / 8)));
    u16(uint16_t(bits));
    h.append("data");
    u32(data);
    return h;
}

} // namespace

QString writeFloatWav(const TestDir& dir, const QString& name, int frames, int channels,
                      const std::function<float(int, int)>& value) {
    QByteArray b = wavHeader(frames, channels, 32, true);
    b.reserve(b.size() + frames * channels * 4);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const float v = value(i, c);
            b.append(reinterpret_cast<const char*>(&v), 4);
        }
    return dir.write(name, b);
}

QString writeIndexWav(const TestDir& dir, const QString& name, int frames, int channels) {
    return writeFloatWav(dir, name, frames, channels,
                         [](int i, int c) { return IndexValue(i, c); });
}

QString writeConstWav(const TestDir& dir, const QString& name, int frames, float value,
                      int channels, int bits) {
    // Depths other than 8 and 32 get two-byte samples below, so 16 is the only other one that
    // agrees with the header.
    if (bits == 32)
        return writeFloatWav(dir, name, frames, channels, [&](int, int) { return value; });
    QByteArray b = wavHeader(frames, channels, bits, false);
    for (int i = 0; i < frames * channels; ++i) {
        if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128: 0.5 gives 128 + 63 = 191, and -1
            // gives 1.
            b.append(char(uint8_t(128 + int(value * 127))));
        } else {
            const auto v = int16_t(value * 32767);
            b.append(reinterpret_cast<const char*>(&v), 2);
        }
    }
    return dir.write(name, b);
}

QString writeSineWav(const TestDir& dir, const QString& name, int frames, double freq,
                     int channels) {
    return writeFloatWav(dir, name, frames, channels, [&](int i, int) {
        // The phase comes from the frame number, not a running sum, so rounding doesn't build up;
        // every channel gets the same sine.
        return float(0.5 * std::sin(2 * M_PI * freq * i / 44100.0));
    });
}

bool runTool(const QString& program, const QStringList& args) {
    return runProgram(program, args);
}

bool ffmpeg(const QStringList& args) {
    // -y matters to ffmpegPeaks, which decodes to the same file name on each call; without a
    // terminal to answer, ffmpeg would refuse to overwrite it.
    return runTool("ffmpeg", QStringList{"-y", "-v", "error", "-nostdin"} + args);
}

std::vector<uint32_t> ffmpegPeaks(const TestDir& dir, const QString& file, int rate, int columns,
                                  long long* framesPerColumn) {
    const QString raw = dir.path("decoded.raw");
    if (!ffmpeg({"-i", file, "-f", "f32le", "-ac", "2", "-ar", QString::number(rate), raw}))
        return {};
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    const auto* s = reinterpret_cast<const float*>(bytes.constData());
    const long long frames = bytes.size() / 8;
    // The share is rounded down: 100000 frames in 30 columns give 3333 each, and the last 10
    // frames are not looked at. A short file gets the 0.02 s minimum instead (882 frames at 44100
    // Hz), so its later columns lie past the end and stay 0.
    const long long fpc = *framesPerColumn > 0
                              ? *framesPerColumn
                              : std::max(frames / columns, (long long)std::llround(0.02 * rate));
    std::vector<uint32_t> peaks(size_t(columns), 0);
    for (int c = 0; c < columns; ++c) {
        float l = 0, r = 0;
        for (long long i = c * fpc; i < std::min((c + 1) * fpc, frames); ++i) {
            l = std::max(l, std::fabs(s[2 * i]));
            r = std::max(r, std::fabs(s[2 * i + 1]));
        }
        // Full scale is 32768, which still fits in 16 bits, and the clamp keeps louder samples
        // from spilling into the other half. Left 0.5 and right 0.25 give 16384 | 8192 << 16.
        peaks[size_t(c)] = uint32_t(std::lround(std::min(l, 1.0f) * 32768)) |
                           uint32_t(std::lround(std::min(r, 1.0f) * 32768)) << 16;
    }
    *framesPerColumn = fpc;
    return peaks;
}

double rmsDb(const std::vector<float>& s, int channels, int channel, size_t from, size_t to) {
    double sum = 0;
    size_t n = 0;
    // A range that runs past the end is cut there, and n counts only the frames really read, so
    // the mean stays right.
    for (size_t i = from; i < to && i * channels + channel < s.size(); ++i, ++n) {
        const double v = s[i * channels + channel];
        sum += v * v;
    }
    // Silence or an empty range gives a finite floor, as the logarithm of 0 would be minus
    // infinity. A constant 0.5 gives about -6 dB.
    if (n == 0 || sum == 0) return -400;
    return 10 * std::log10(sum / double(n));
}

QString writeCdImage(const TestDir& dir) {
    QByteArray bin;
    // A CD sector holds 588 stereo frames and 75 sectors make a second, so 150 sectors are the 2 s
    // at which the cue sheet starts track 2.
    const auto fill = [&](int sectors, float v) {
        const auto s = int16_t(v * 32768);
        for (int i = 0; i < sectors * 588 * 2; ++i)
            bin.append(reinterpret_cast<const char*>(&s), 2);
    };
    fill(150, 0.25f);
    fill(75, -0.5f);
    dir.write("disc.bin", bin);
    return dir.write("disc.cue", "FILE \"disc.bin\" BINARY\n"
                                 "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n");
}
