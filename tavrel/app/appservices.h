// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/threadscheduling.h"
#include "tavrel/show/apphooks.h"

#include <QElapsedTimer>

#include <map>
#include <memory>

class EvdevInterfaceKit;
class QTimer;
namespace timecode {
class TimecodeIo;
class TimecodeLink;
} // namespace timecode
class VideoPlayers;

namespace audio {
class DeviceBackend;
class QtAudioEvents;
} // namespace audio

// The subsystems that live beside the main window, seen through AppHooks.
// For now: the audio engine (started at creation, stopped and freed at
// destruction). The device links and the servers plug in here.
class AppServices : public AppHooks {
public:
    // backend: the sound cards (nullptr: the output that the setting
    // AudioOutput picks at startAudio); tests give a null backend.
    // playerFolder: where the video players' programs are (empty: the
    // program's own folder); benchmarks run copies with settings of their own.
    explicit AppServices(std::unique_ptr<audio::DeviceBackend> backend = nullptr,
                         const QString& playerFolder = {});
    ~AppServices() override;

    audio::AudioEngine* audioEngine() override { return engine_.get(); }
    timecode::TimecodeLink* timecode() override;
    int speakerCount() const { return speakers_; }

    bool startAudio(const Settings& s) override;

    // The video players (appservices_video.cpp).
    VideoTransport* videoTransport(const Settings& s, const IniFile& ini) override;
    void startServers(const Settings& s) override;
    void startVideoPlayers(bool mainVideo, bool slaveVideo) override;
    void closeVideoPlayers() override;
    void closeVideoPlayersAtExit() override;
    void openSlaveVideoPort() override;
    // The interface kit: the input device named by the setting KitDevice.
    InterfaceKit* interfaceKit(const Settings& s) override;
    void stopAudio() override;
    void freeAudio() override;

private:
    static constexpr int WatchdogTickMs = 500;
    static constexpr int StalledMs = 2000; // no period for this long: not answering
    void outputWentAway(int card, const std::string& why);
    void logXrun(int card, int64_t xruns);
    void logObtainedOutput();
    void logScheduling(int card);
    void tellIfJackNotAnswering();
    void watchOutputs();
    static void raiseKeyReader();

    bool chooseOutput_ = false;
    // Before the engine: its JACK device runs the ports until it closes.
    std::unique_ptr<timecode::TimecodeIo> timecode_;
    bool timecodeOnJack_ = false;
    std::unique_ptr<audio::AudioEngine> engine_;
    std::unique_ptr<audio::QtAudioEvents> events_;
    int speakers_ = 0;
    QString playerFolder_;
    std::unique_ptr<VideoPlayers> video_;
    std::unique_ptr<EvdevInterfaceKit> kit_;
    struct XrunLog {
        int64_t count = 0;
        int64_t late = 0;    // periods our mixing made late, as last written
        QElapsedTimer since; // since the last line written
    };
    std::map<int, XrunLog> xrunLog_;
    // The watchdog's view of each card: its periods when last seen moving.
    struct Progress {
        uint64_t periods = 0;
        QElapsedTimer since; // since they last moved
        bool stalled = false;
    };
    std::map<int, Progress> progress_;
    QTimer* watchdog_ = nullptr;
    bool toldHowToAllowRealtime_ = false;
    audio::Grant mainPriority_;
};
