// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/mastervolume.h"

#include "tavrel/audio/audioengine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

// Some ALSA versions declare snd_lib_error_set_local() outside their C block.
extern "C" {
#include <alsa/asoundlib.h>
}

// Converts between percent and a 0..65535 level and applies that level to either an ALSA mixer
// element or the audio engine's gain. Both controls go through the same two conversion functions,
// so the slider behaves alike with each. The ALSA control looks up its element once, on
// construction, and keeps the mixer open for as long as it lives. makeMasterVolume() chooses
// between the two.
int MasterLevelFromPercent(int percent) {
    return int(std::clamp(percent, 0, 100) / 100.0 * 65535);
}

// 50 percent becomes level 32767 (32767.5 cut off), and 32767 / 65535 x 100 = 49.999 rounds back
// to 50. One percent spans about 655 levels, so the truncation is lost in the rounding.
int PercentFromMasterLevel(int level) {
    return int(std::lround(std::clamp(level, 0, 65535) / 65535.0 * 100));
}

// ---- ALSA ----

namespace {
void quietHandler(const char*, int, const char*, int, const char*, va_list) {}

// ALSA prints its errors unless told otherwise; this thread's printing is off
// while one of these lives.
struct QuietAlsa {
    // The handler found here is put back at the end of the scope, so these objects may be nested.
    snd_local_error_handler_t previous = snd_lib_error_set_local(&quietHandler);
    ~QuietAlsa() { snd_lib_error_set_local(previous); }
};
} // namespace

struct AlsaMasterVolume::Mixer {
    snd_mixer_t* handle = nullptr;
    ~Mixer() {
        if (handle) snd_mixer_close(handle);
    }
};

AlsaMasterVolume::AlsaMasterVolume(const QString& card, const QString& element) {
    // Declared before the mixer so that it is destroyed after it: on an early return the closing
    // of the mixer is silent too.
    const QuietAlsa q;
    auto m = std::make_unique<Mixer>();
    if (snd_mixer_open(&m->handle, 0) < 0) {
        m->handle = nullptr;
        return;
    }
    const QByteArray cardName = card.toUtf8(), elementName = element.toUtf8();
    if (snd_mixer_attach(m->handle, cardName.constData()) < 0 ||
        snd_mixer_selem_register(m->handle, nullptr, nullptr) < 0 || snd_mixer_load(m->handle) < 0)
        return;
    snd_mixer_selem_id_t* sid = nullptr;
    if (snd_mixer_selem_id_malloc(&sid) < 0) return;
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_selem_id_set_name(sid, elementName.constData());
    snd_mixer_elem_t* e = snd_mixer_find_selem(m->handle, sid);
    snd_mixer_selem_id_free(sid);
    if (!e || !snd_mixer_selem_has_playback_volume(e)) return;
    // An empty range is refused because percent() divides by max_ - min_.
    if (snd_mixer_selem_get_playback_volume_range(e, &min_, &max_) < 0 || max_ <= min_) return;
    // Set only once everything has succeeded; after any earlier return elem_ stays null, which is
    // what available() tests. The element belongs to the mixer and is valid only while mixer_
    // keeps it open.
    elem_ = e;
    mixer_ = std::move(m);
}

// Defined here because unique_ptr needs the complete Mixer to delete it, and the header only
// declares it.
AlsaMasterVolume::~AlsaMasterVolume() = default;

int AlsaMasterVolume::percent() const {
    if (!elem_) return -1;
    const QuietAlsa q;
    snd_mixer_handle_events(mixer_->handle); // take changes made elsewhere
    long v = 0;
    auto* e = static_cast<snd_mixer_elem_t*>(elem_);
    const auto channel =
        snd_mixer_selem_is_playback_mono(e) ? SND_MIXER_SCHN_MONO : SND_MIXER_SCHN_FRONT_LEFT;
    if (snd_mixer_selem_get_playback_volume(e, channel, &v) < 0) return -1;
    // The range need not start at 0, hence the offset. A raw value of 64 in 0..87 is 0.7356 of the
    // range, level 48210, and reads as 74 percent.
    const double part = double(v - min_) / double(max_ - min_);
    return PercentFromMasterLevel(int(std::lround(part * 65535)));
}

bool AlsaMasterVolume::setPercent(int percent) {
    if (!elem_) return false;
    const QuietAlsa q;
    const double part = MasterLevelFromPercent(percent) / 65535.0;
    // 50 percent in a range of 0..87 is 32767 / 65535 x 87 = 43.4993, so 43 is set, on all
    // playback channels.
    const long v = min_ + std::lround(part * double(max_ - min_));
    return snd_mixer_selem_set_playback_volume_all(static_cast<snd_mixer_elem_t*>(elem_), v) >= 0;
}

// ---- The engine's gain ----

namespace {
constexpr int MaxCards = 64; // more than any machine has
}

bool EngineMasterVolume::available() const {
    return engine_.device() > 0;
}

int EngineMasterVolume::percent() const {
    if (!available()) return -1;
    return PercentFromMasterLevel(int(std::lround(double(engine_.volume()) * 65535)));
}

bool EngineMasterVolume::setPercent(int percent) {
    if (!available()) return false;
    const float v = float(MasterLevelFromPercent(percent) / 65535.0);
    const int current = engine_.device();
    for (int n = 1; n <= MaxCards; ++n)
        if (engine_.deviceObject(n) && engine_.setDevice(n)) engine_.setVolume(v);
    engine_.setDevice(current);
    return true;
}

std::unique_ptr<MasterVolume> makeMasterVolume(audio::AudioEngine& engine) {
    auto alsa = std::make_unique<AlsaMasterVolume>();
    if (alsa->available()) return alsa;
    // Returned even when no card is open yet; available() asks the engine each time and can turn
    // true later. The object holds a reference, so the engine must outlive it.
    return std::make_unique<EngineMasterVolume>(engine);
}
