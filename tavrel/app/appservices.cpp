#include "tavrel/app/appservices.h"

#include "common/dialogs.h"
#include "common/writelog.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/outputchoice.h"
#include "tavrel/audio/qtaudioevents.h"
#include "tavrel/control/videoplayers.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/show/settings.h"

#include <QTimer>

AppServices::AppServices(std::unique_ptr<audio::DeviceBackend> backend, const QString& playerFolder)
    : chooseOutput_(!backend), engine_(std::make_unique<audio::AudioEngine>(std::move(backend))),
      events_(std::make_unique<audio::QtAudioEvents>(*engine_)), playerFolder_(playerFolder) {
    engine_->setDeviceLostHandler(
        [this](int card, const std::string& why) { outputWentAway(card, why); });
}

AppServices::~AppServices() {
    events_.reset();
    engine_->free();
}

bool AppServices::startAudio(const Settings& s) {
    if (chooseOutput_) {
        auto choice = audio::chooseOutput(s.AudioOutput.toStdString());
        LogAt(1, QString::fromStdString(choice.note));
        engine_->setBackend(std::move(choice.backend));
    }
    // Without a card the program goes on without sound: StartAudio has said so.
    speakers_ = StartAudio(*engine_, s);
    if (speakers_ == 0 && !engine_->deviceError().empty())
        LogAt(1, "Sound output not opened: " + QString::fromStdString(engine_->deviceError()));
    return true;
}

// The show goes on without sound; the operator is told once.
void AppServices::outputWentAway(int card, const std::string& why) {
    const QString text = "Sound output " + QString::number(card) +
                         " stopped: " + QString::fromStdString(why) +
                         ".\nNothing sounds until the program is started again.";
    qWarning("%s", qPrintable(text));
    LogAt(1, text);
    // From the event loop, not inside the delivery of the engine's events.
    QTimer::singleShot(0,
                       [text] { ShowMessage("Sound output lost", text, DialogKind::Error, Ok); });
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
