// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/mididecoder.h"

#include <fluidsynth.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <vector>

namespace audio {

// Renders a MIDI file to interleaved stereo floats through FluidSynth and works out beforehand how
// long it lasts. open() checks the file and the soundfont, has start() build settings, synth and
// player, then parses the bytes with MidiFileSeconds to fix the length. read() and seek() both
// pull frames from the synth and advance position_, which has to match what the player has
// rendered. Going back means a rebuild by start(), so the decoder keeps its path and soundfont.
double MidiFileSeconds(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    // Big-endian read of n bytes without a bounds check: the range has to be tested before the
    // call.
    const auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[at + size_t(i)];
        return v;
    };
    if (size < 14 || bytes.left(4) != "MThd" || be(4, 4) < 6) return -1;
    const int tracks = int(be(10, 2));
    const auto division = int16_t(be(12, 2));
    if (division == 0) return -1;
    // Tempo changes (tick, microseconds per quarter) from every track.
    std::vector<std::pair<uint64_t, uint32_t>> tempos;
    uint64_t endTick = 0;
    size_t at = 8 + be(4, 4);
    for (int t = 0; t < tracks && at + 8 <= size; ++t) {
        if (std::memcmp(p + at, "MTrk", 4) != 0) return -1;
        const size_t len = be(at + 4, 4);
        size_t i = at + 8;
        const size_t end = std::min(size, i + len);
        uint64_t tick = 0;
        uint8_t status = 0;
        // Seven bits a byte, the high bit set while more follow, at most four bytes: 0x81 0x48
        // gives 1 * 128 + 72 = 200. False when the track ends first or the fourth byte still asks
        // for more.
        const auto varlen = [&](uint64_t& v) {
            v = 0;
            for (int k = 0; k < 4 && i < end; ++k) {
                const uint8_t b = p[i++];
                v = (v << 7) | (b & 0x7F);
                if (!(b & 0x80)) return true;
            }
            return false;
        };
        while (i < end) {
            uint64_t delta = 0;
            if (!varlen(delta)) break;
            tick += delta;
            if (i >= end) break;
            uint8_t b = p[i];
            if (b == 0xFF) {
                if (i + 2 > end) break;
                const uint8_t type = p[i + 1];
                i += 2;
                uint64_t mlen = 0;
                if (!varlen(mlen) || i + mlen > end) break;
                if (type == 0x51 && mlen == 3) tempos.push_back({tick, be(i, 3)});
                i += size_t(mlen);
                if (type == 0x2F) break;
                continue;
            }
            if (b == 0xF0 || b == 0xF7) {
                ++i;
                uint64_t slen = 0;
                if (!varlen(slen)) break;
                i += size_t(slen);
                continue;
            }
            // A data byte here means running status: the previous status holds and i stays on the
            // byte. The step below then skips one data byte for 0xC0 and 0xD0 messages, two for
            // the others.
            if (b & 0x80) {
                status = b;
                ++i;
            }
            if (!status) break;
            const int hi = status & 0xF0;
            i += (hi == 0xC0 || hi == 0xD0) ? 1 : 2;
        }
        endTick = std::max(endTick, tick);
        at = end;
    }
    if (division < 0) { // SMPTE: frames per second x ticks per frame
        // A division of 0xE728 has -25 in the high byte and 40 in the low one: 25 * 40 = 1000
        // ticks per second, whatever the tempo events say.
        const double perSecond = double(-(division >> 8)) * (division & 0xFF);
        return perSecond > 0 ? double(endTick) / perSecond : -1;
    }
    // Tracks are read one after another, so the changes must be put in time order; the stable sort
    // lets the later read of two at the same tick win.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Until the first tempo event a quarter lasts 500000 microseconds. With division 480, a change
    // to 1000000 at tick 960 and the end at tick 1920, the sum is 1 + 2 = 3 seconds.
    double seconds = 0, usPerQuarter = 500000;
    uint64_t last = 0;
    for (const auto& [tick, tempo] : tempos) {
        if (tick >= endTick) break;
        seconds += double(tick - last) * usPerQuarter / 1e6 / division;
        last = tick;
        usPerQuarter = tempo;
    }
    return seconds + double(endTick - last) * usPerQuarter / 1e6 / division;
}

namespace {
void quietLog(int, const char*, void*) {}
} // namespace

MidiDecoder::~MidiDecoder() {
    stop();
}

std::string MidiDecoder::defaultSoundfont() {
    for (const char* p :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
          "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
        if (QFile::exists(QString::fromUtf8(p))) return p;
    return {};
}

// The player uses the synth and the synth the settings, so they are deleted in that order. The
// pointers are cleared because start() and the destructor may come through here again.
void MidiDecoder::stop() {
    if (player_) delete_fluid_player(player_);
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
    player_ = nullptr;
    synth_ = nullptr;
    settings_ = nullptr;
}

bool MidiDecoder::start() {
    stop();
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, quietLog, nullptr);
    settings_ = new_fluid_settings();
    if (!settings_) return false;
    fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    // Ties the player's clock to the rendered samples instead of real time, since seek() and
    // read() render at their own pace.
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    synth_ = new_fluid_synth(settings_);
    if (!synth_ || fluid_synth_sfload(synth_, soundfont_.c_str(), 1) == FLUID_FAILED) return false;
    player_ = new_fluid_player(synth_);
    if (!player_ || fluid_player_add(player_, path_.c_str()) != FLUID_OK) return false;
    if (fluid_player_play(player_) != FLUID_OK) return false;
    position_ = 0;
    return true;
}

std::unique_ptr<MidiDecoder>
MidiDecoder::open(const std::string& path, const std::string& soundfont, int rate, Error* error) {
    std::unique_ptr<MidiDecoder> d(new MidiDecoder);
    d->rate_ = rate > 0 ? rate : DefaultMixRate;
    d->path_ = path;
    d->soundfont_ = soundfont.empty() ? defaultSoundfont() : soundfont;
    if (!QFile::exists(QString::fromStdString(path))) {
        if (error) *error = Error::FileOpen;
        return nullptr;
    }
    if (d->soundfont_.empty() || fluid_is_midifile(path.c_str()) == 0) {
        if (error) *error = d->soundfont_.empty() ? Error::NotAvail : Error::Format;
        return nullptr;
    }
    if (!d->start()) {
        if (error) *error = Error::Format;
        return nullptr;
    }
    QFile f(QString::fromStdString(path));
    // A file that cannot be read counts as negative too and ends as Format. At 48000 Hz, 3 seconds
    // give 144000 + 48000 = 192000 frames.
    const double seconds = f.open(QIODevice::ReadOnly) ? MidiFileSeconds(f.readAll()) : -1.0;
    if (seconds < 0) {
        if (error) *error = Error::Format;
        return nullptr;
    }
    // and one second for the last notes to die away
    d->length_ = int64_t(seconds * d->rate_ + 0.5) + d->rate_;
    return d;
}

bool MidiDecoder::seek(int64_t frame) {
    if (frame < 0 || frame > length_) return false;
    if (frame < position_ && !start()) return false;
    // Frames on the way are rendered and dropped, up to 4096 at a time: from 0 to 10000 the steps
    // are 4096, 4096 and 1808.
    std::vector<float> scratch(size_t(4096) * 2);
    while (position_ < frame) {
        const int n = int(std::min<int64_t>(4096, frame - position_));
        fluid_synth_write_float(synth_, n, scratch.data(), 0, 2, scratch.data(), 1, 2);
        position_ += n;
    }
    return true;
}

int MidiDecoder::read(float* out, int frames) {
    const int n = int(std::min<int64_t>(frames, length_ - position_));
    if (n <= 0) return 0;
    fluid_synth_write_float(synth_, n, out, 0, 2, out, 1, 2);
    position_ += n;
    return n;
}

} // namespace audio
