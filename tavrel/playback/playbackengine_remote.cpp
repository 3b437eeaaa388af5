// SPDX-License-Identifier: GPL-3.0-or-later
// One cue by its row, for remote control: the selection and the transport
// buttons stay as they are.
#include "tavrel/playback/playbackengine.h"

#include "tavrel/show/cuelistrow.h"

#include <cmath>

using namespace audio;
using namespace PlayColours;

bool PlaybackEngine::pauseCue(int row) {
    if (!mixerPlaying(row)) return false;
    engine_.pause(rowAudio(row).CueMixer);
    return true;
}

// The levels stay as the pause left them; a loop goes on looping, other
// cues get their end event again.
bool PlaybackEngine::resumeCue(int row) {
    if (!mixerPaused(row)) return false;
    if (!rowState(row).CueLoopSync) armEnd(row);
    engine_.play(rowAudio(row).CueMixer, false);
    rowState(row).CuePlaying = true;
    colour(row, Lime);
    return true;
}

// Over the cue's fade time, or the default fade time when it has none.
bool PlaybackEngine::fadeCue(int row) {
    if (!mixerPlaying(row)) return false;
    const int tenths = std::abs(cellInt(row, Col::FadeTime));
    fadeOut(rowAudio(row).CueSource, (tenths > 0 ? tenths : fadeDur()) * 100,
            &rowState(row).CueFadeSync);
    return true;
}
