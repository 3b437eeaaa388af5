// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "support/testdir.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Sound files for the audio tests, made on the spot.

// A 32-bit float WAV at 44100 Hz whose every sample tells its frame:
// channel c of frame i holds IndexValue(i, c). Exact through the engine at
// unity gain, so a test can read positions back from the sound.
QString writeIndexWav(const TestDir& dir, const QString& name, int frames, int channels = 2);
inline float IndexValue(long long frame, int channel) {
    return float(frame) / 1048576.0f * (channel % 2 ? -1.0f : 1.0f);
}
inline long long FrameOf(float sample) {
    return (long long)(double(sample < 0 ? -sample : sample) * 1048576.0 + 0.5);
}

// A 32-bit float WAV at 44100 Hz: channel c of frame i holds value(i, c).
QString writeFloatWav(const TestDir& dir, const QString& name, int frames, int channels,
                      const std::function<float(int, int)>& value);
// A float WAV holding one value in every sample.
QString writeConstWav(const TestDir& dir, const QString& name, int frames, float value,
                      int channels = 2, int bits = 32);
// A WAV of a sine at `freq` Hz, amplitude 0.5.
QString writeSineWav(const TestDir& dir, const QString& name, int frames, double freq,
                     int channels = 1);

// A BIN/CUE image of two audio tracks: 2 s of 0.25 and 1 s of -0.5; returns
// the .cue path.
QString writeCdImage(const TestDir& dir);

// Runs a tool (ffmpeg, sox) and returns true when it succeeded.
bool runTool(const QString& program, const QStringList& args);
// ffmpeg -y -v error <args>
bool ffmpeg(const QStringList& args);

// Peaks per column of a waveform computed on their own: ffmpeg decodes the
// file to stereo floats at `rate`; each of `columns` columns takes
// *framesPerColumn frames, or when that is 0 its share of the frames (at
// least 0.02 s), which *framesPerColumn then tells. Left peak in the low 16 bits, right in the
// high ones, 0..32768; empty when ffmpeg fails.
std::vector<uint32_t> ffmpegPeaks(const TestDir& dir, const QString& file, int rate, int columns,
                                  long long* framesPerColumn);

// RMS level in dB of one channel of interleaved samples [from, to).
double rmsDb(const std::vector<float>& s, int channels, int channel, size_t from, size_t to);
