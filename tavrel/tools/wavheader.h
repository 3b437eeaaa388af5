// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

#include <optional>

// What a WAV file's header says of its sound, against what the file holds.
// A copy cut short keeps a header that promises the whole sound: FFmpeg, and
// so the player, plays the samples that are there and ends after them.
struct WavLengths {
    double declared = 0; // seconds the data chunk's size gives
    double held = 0;     // seconds of data the file holds
};

// The lengths of a RIFF/WAVE file (by its content, whatever its name) whose
// data chunk claims more bytes than follow it; nothing for any other file,
// for a whole one, and for a size left open by a recorder (0 or 0xFFFFFFFF).
std::optional<WavLengths> wavCutShort(const QString& path);
