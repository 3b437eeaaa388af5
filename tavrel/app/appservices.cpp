#include "tavrel/app/appservices.h"

#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/qtaudioevents.h"
#include "tavrel/playback/channelsetup.h"

AppServices::AppServices(std::unique_ptr<audio::DeviceBackend> backend)
    : engine_(std::make_unique<audio::AudioEngine>(std::move(backend))),
      events_(std::make_unique<audio::QtAudioEvents>(*engine_)) {}

AppServices::~AppServices() {
    events_.reset();
    engine_->free();
}

bool AppServices::startAudio(const Settings& s) {
    // Without a card the program goes on without sound: StartAudio has said so.
    speakers_ = StartAudio(*engine_, s);
    return true;
}

void AppServices::stopAudio() {
    const int current = engine_->device();
    for (int card = 1; card <= int(engine_->devices().size()); ++card)
        if (engine_->setDevice(card)) engine_->stop();
    if (current > 0) engine_->setDevice(current);
}

void AppServices::freeAudio() {
    engine_->free();
}
