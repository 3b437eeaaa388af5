#pragma once
#include "tavrel/audio/audioengine.h"
#include "tavrel/show/apphooks.h"

#include <memory>

namespace audio {
class QtAudioEvents;
}

// The subsystems that live beside the main window, seen through AppHooks.
// For now: the audio engine (started at creation, stopped and freed at
// destruction). Playback, the device links and the servers plug in here.
class AppServices : public AppHooks {
public:
    AppServices();
    ~AppServices() override;

    audio::AudioEngine& audioEngine() { return *engine_; }
    int speakerCount() const { return speakers_; }

    bool startAudio(const Settings& s) override;
    void stopAudio() override;
    void freeAudio() override;

private:
    std::unique_ptr<audio::AudioEngine> engine_;
    std::unique_ptr<audio::QtAudioEvents> events_;
    int speakers_ = 0;
};
