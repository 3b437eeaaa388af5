// SPDX-License-Identifier: GPL-3.0-or-later
// What sounds or runs now, for the Playing panel: read from the rows' state
// and the audio engine, changing nothing.
#include "tavrel/playback/playbackengine.h"

#include "common/numeric.h"
#include "tavrel/show/cuelistrow.h"

using namespace audio;

// A volume slide towards a lower level (a fade out, "&Fade", an end fade).
bool PlaybackEngine::fadingOut(Handle source) const {
    if (!source || !engine_.isSliding(source, Attribute::Volume)) return false;
    const auto plan = slides_.find({source, int(Attribute::Volume)});
    if (plan == slides_.end()) return false;
    float now = 0;
    engine_.getAttribute(source, Attribute::Volume, &now);
    return plan->second.target < now;
}

namespace {
// A cue on the main or the slave player. A video's times are its positions
// in the file, as its time cell shows them.
PlayingCue videoCue(const VideoShowing& v) {
    PlayingCue c;
    c.row = v.row;
    c.kind = v.picture ? PlayingCue::Kind::Picture : PlayingCue::Kind::Video;
    c.elapsed = v.elapsed;
    c.length = v.end;
    if (v.held)
        c.state = PlayingCue::State::Paused;
    else if (v.fading)
        c.state = PlayingCue::State::Fading;
    else if (v.looping)
        c.state = PlayingCue::State::Looping;
    return c;
}
} // namespace

std::vector<PlayingCue> PlaybackEngine::playingCues() const {
    std::vector<PlayingCue> cues;
    if (validRow(st.FailedRow)) {
        PlayingCue c;
        c.row = st.FailedRow;
        c.kind = PlayingCue::Kind::Failed;
        c.reason = st.FailedTitle;
        cues.push_back(c);
    }
    if (st.LightWaitRow >= 0) {
        PlayingCue c;
        c.row = st.LightWaitRow;
        c.kind = PlayingCue::Kind::Lighting;
        c.elapsed = st.LightWaitMs / 1000.0;
        cues.push_back(c);
    }
    for (int i = 0; i < rowCount(); ++i) {
        if (!rows_[size_t(i)]->CuePlaying) continue;
        PlayingCue c;
        c.row = i;
        if (isWaitRow(i)) {
            c.kind = PlayingCue::Kind::Wait;
            c.length = cellInt(i, Col::FadeIn) / 10.0;
            c.elapsed = std::max(0.0, c.length - channels_.row(i).CueLength);
            cues.push_back(c);
            continue;
        }
        if (ParseInt(cell(i, Col::CueType)).value_or(3) >= 3) continue;
        // Stopped (Stop All) but its end not yet handled: gone already.
        if (!mixerPlaying(i) && !mixerPaused(i)) continue;
        const RowAudio& ra = channels_.row(i);
        const int64_t pos = engine_.position(ra.CueSource);
        if (pos < 0) continue;
        c.kind = isPlaylistRow(i) ? PlayingCue::Kind::Playlist : PlayingCue::Kind::Sound;
        c.elapsed = std::max(0.0, engine_.framesToSeconds(pos) - startTimeOf(i));
        c.length = ra.CueLength;
        if (isPlaylistRow(i)) c.entry = rows_[size_t(i)]->entryName;
        const bool looping =
            rows_[size_t(i)]->CueLoopSync != 0 || (isPlaylistRow(i) && cell(i, Col::Loop) == "1");
        if (mixerPaused(i))
            c.state = PlayingCue::State::Paused;
        else if (fadingOut(ra.CueSource))
            c.state = PlayingCue::State::Fading;
        else if (looping)
            c.state = PlayingCue::State::Looping;
        cues.push_back(c);
    }
    if (links_.video)
        for (const VideoShowing& v : links_.video->showing())
            if (validRow(v.row)) cues.push_back(videoCue(v));
    return cues;
}
