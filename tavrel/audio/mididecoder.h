// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/decoder.h"

#include <QByteArray>
#include <memory>
#include <string>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_player_t fluid_player_t;

namespace audio {

// The playing time of a standard MIDI file with its tempo changes; -1 when
// the bytes are not one.
double MidiFileSeconds(const QByteArray& bytes);

// A standard MIDI file played by FluidSynth at the mix rate, in stereo. The
// length is the song's length plus a release tail; a seek renders from the
// start up to the target (MIDI state depends on everything before it).
class MidiDecoder : public Decoder {
public:
    ~MidiDecoder() override;
    // soundfont empty: the system's General MIDI soundfont; rate: the mix rate.
    static std::unique_ptr<MidiDecoder> open(const std::string& path, const std::string& soundfont,
                                             int rate, Error* error);
    static std::string defaultSoundfont();

    int channels() const override { return 2; }
    int64_t length() const override { return length_; }
    bool seek(int64_t frame) override;
    int read(float* out, int frames) override;
    int64_t position() const override { return position_; }

private:
    MidiDecoder() = default;
    bool start();
    void stop();

    std::string path_, soundfont_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
    int rate_ = DefaultMixRate;
    int64_t length_ = 0;
    int64_t position_ = 0;
};

} // namespace audio
