// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/appservices.h"

#include "common/dialogs.h"
#include "common/writelog.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/jackdevice.h"
#include "tavrel/audio/jackrequest.h"
#include "tavrel/audio/outputchoice.h"
#include "tavrel/audio/qtaudioevents.h"
#include "tavrel/control/evdevinterfacekit.h"
#include "tavrel/control/videoplayers.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/show/settings.h"
#include "tavrel/timecode/timecodeio.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

AppServices::AppServices(std::unique_ptr<audio::DeviceBackend> backend, const QString& playerFolder)
    : chooseOutput_(!backend), timecode_(std::make_unique<timecode::TimecodeIo>()),
      engine_(std::make_unique<audio::AudioEngine>(std::move(backend))),
      events_(std::make_unique<audio::QtAudioEvents>(*engine_)), playerFolder_(playerFolder) {
    engine_->setDeviceLostHandler(
        [this](int card, const std::string& why) { outputWentAway(card, why); });
    // A missed period is a click in the show: the log says when, at most once
    // a second per card (a struggling server misses hundreds), with the count.
    engine_->setDeviceXrunHandler([this](int card, int64_t xruns) { logXrun(card, xruns); });
    // Each card's mixing thread names its scheduling once, before its first
    // period.
    engine_->setDeviceSchedulingHandler([this](int card) { logScheduling(card); });
}

// What each mixing thread got, the memory lock and the decoding worker, in
// one line; a refusal says why, and the first one how to allow it.
void AppServices::logScheduling(int card) {
    const audio::AudioDevice* d = engine_->deviceObject(card);
    audio::ThreadScheduling s;
    if (!d || !d->mixScheduling(&s)) return;
    QStringList refused;
    QString text =
        QString("Sound output %1 mixes at %2").arg(card).arg(QString::fromStdString(s.text()));
    if (d->serverSchedules()) {
        text += ", the JACK server's";
        if (!s.realtime())
            refused << "the JACK server runs without real-time scheduling (jackd -R)";
    } else if (!d->schedulingRefusal().empty()) {
        refused << QString::fromStdString(d->schedulingRefusal());
    }
    const audio::Grant& memory = engine_->memoryLock();
    text += memory.granted ? "; memory locked" : "";
    if (!memory.granted && !memory.refusal.empty())
        refused << QString::fromStdString(memory.refusal);
    text += "; decoding at " + QString::fromStdString(engine_->decoderScheduling().text());
    text += "; main thread at " + QString::fromStdString(audio::currentScheduling().text());
    if (!mainPriority_.granted && !mainPriority_.refusal.empty() &&
        mainPriority_.refusal != engine_->decoderPriority().refusal)
        refused << "main thread: " + QString::fromStdString(mainPriority_.refusal);
    if (!engine_->decoderPriority().granted && !engine_->decoderPriority().refusal.empty())
        refused << "decoding: " + QString::fromStdString(engine_->decoderPriority().refusal);
    if (!refused.isEmpty()) {
        text += " (" + refused.join("; ") + ")";
        if (!toldHowToAllowRealtime_)
            text += ": GOs may sound late on a busy machine; " +
                    QString::fromStdString(audio::howToAllowRealtime());
        toldHowToAllowRealtime_ = true;
    }
    LogAt(1, text);
}

// When and where a late period ran, to tell it apart afterwards from time the
// machine took away: its processor time, its length, its start (also in
// seconds since 1970, to the microsecond) and its processor.
static QString latePeriodText(const audio::LatePeriod& p) {
    const qint64 us = p.startNs / 1000;
    return QString(": %1 ms of processor time in %2 ms from %3 (%4.%5 s) on processor %6")
        .arg(double(p.cpuNs) / 1e6, 0, 'f', 2)
        .arg(double(p.wallNs) / 1e6, 0, 'f', 2)
        .arg(QDateTime::fromMSecsSinceEpoch(us / 1000).toString("hh:mm:ss.zzz"))
        .arg(us / 1000000)
        .arg(us % 1000000, 6, 10, QChar('0'))
        .arg(p.cpu);
}

// A period that our own mixing made late is always written, so that the log
// tells when it happened (the server's own misses are written at most once a
// second).
void AppServices::logXrun(int card, int64_t xruns) {
    XrunLog& last = xrunLog_[card];
    const audio::AudioDevice* d = engine_->deviceObject(card);
    const int64_t late = d ? d->lateRenders() : 0;
    if (late > last.late) {
        last.late = late;
        QString text =
            QString("Sound output %1: our mixing made a period late (%2 so far, xrun %3)")
                .arg(card)
                .arg(late)
                .arg(xruns);
        audio::LatePeriod p;
        if (d->lastLatePeriod(&p)) text += latePeriodText(p);
        LogAt(1, text);
        return;
    }
    if (xruns <= last.count) return;
    if (last.since.isValid() && !last.since.hasExpired(1000)) return;
    last.count = xruns;
    last.since.start();
    LogAt(1, QString("Sound output %1 missed a period (xrun %2)").arg(card).arg(xruns));
}

AppServices::~AppServices() {
    delete watchdog_;
    events_.reset();
    engine_->free();
}

// Qt reads the X server's events (the GO key) on a thread of its own, made
// before the main thread was raised: it is raised with it.
void AppServices::raiseKeyReader() {
    const QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QXcbEventQueue")
            audio::raisePriority(pid_t(tid.toInt()), audio::DecoderNice);
    }
}

timecode::TimecodeLink* AppServices::timecode() {
    return timecodeOnJack_ && speakers_ > 0 ? timecode_.get() : nullptr;
}

bool AppServices::startAudio(const Settings& s) {
    // The main thread takes the GO keys and remote messages to the engine: on
    // a busy machine it runs before ordinary programs, as the decoding does.
    mainPriority_ = audio::raisePriority(audio::currentThreadId(), audio::DecoderNice);
    raiseKeyReader();
    if (chooseOutput_) {
        audio::JackPorts ports{s.JackOutputs, s.JackAutoConnect,
                               s.TimecodePorts ? timecode_.get() : nullptr};
        auto choice =
            audio::chooseOutput(s.AudioOutput.toStdString(), s.JackClientName.toStdString(), ports);
        timecodeOnJack_ =
            s.TimecodePorts && dynamic_cast<audio::JackBackend*>(choice.backend.get()) != nullptr;
        LogAt(1, QString::fromStdString(choice.note));
        engine_->setBackend(std::move(choice.backend));
    }
    // Without a card the program goes on without sound: StartAudio has said so.
    speakers_ = StartAudio(*engine_, s);
    if (speakers_ == 0 && !engine_->deviceError().empty())
        LogAt(1, "Sound output not opened: " + QString::fromStdString(engine_->deviceError()));
    if (speakers_ > 0) logObtainedOutput();
    tellIfJackNotAnswering();
    if (!watchdog_) {
        watchdog_ = new QTimer;
        watchdog_->setInterval(WatchdogTickMs);
        QObject::connect(watchdog_, &QTimer::timeout, [this] { watchOutputs(); });
    }
    watchdog_->start();
    return true;
}

// A JACK server that did not answer at start: the program runs on, on
// another output or without sound, and the operator knows why.
void AppServices::tellIfJackNotAnswering() {
    if (audio::jackAnswering()) return;
    const QString text = speakers_ > 0
                             ? QStringLiteral("The JACK server is not answering: sound goes to "
                                              "another output.")
                             : QStringLiteral("The JACK server is not answering: nothing sounds "
                                              "until the program is started again.");
    LogAt(1, text);
    ShowNotice(QStringLiteral("Sound output not answering"), text, DialogKind::Error);
}

// An output whose server stopped (a JACK server stopped by a signal or a
// debugger) asks for no period and says nothing: the main thread sees that
// the card's periods stand still, and tells the operator, and again when
// they move on.
void AppServices::watchOutputs() {
    for (int card = 1; card <= int(engine_->devices().size()); ++card) {
        const audio::AudioDevice* d = engine_->deviceObject(card);
        if (!d || d->pullsByHand() || d->lost()) {
            progress_.erase(card);
            continue;
        }
        Progress& p = progress_[card];
        const uint64_t periods = engine_->periodsMixed(card);
        if (!p.since.isValid() || periods != p.periods) {
            if (p.stalled) {
                LogAt(1, QString("Sound output %1 answers again").arg(card));
                ShowNotice(QStringLiteral("Sound output answering"),
                           QString("Sound output %1 answers again.").arg(card));
            }
            p = {periods, {}, false};
            p.since.start();
            continue;
        }
        if (p.stalled || !p.since.hasExpired(StalledMs)) continue;
        p.stalled = true;
        const QString text = QString("Sound output %1 is not answering: it has asked for no "
                                     "sound for %2 s (its sound server stopped?). Nothing sounds "
                                     "until it goes on.")
                                 .arg(card)
                                 .arg(StalledMs / 1000);
        LogAt(1, text);
        ShowNotice(QStringLiteral("Sound output not answering"), text, DialogKind::Error);
    }
}

// What the card gave: the rate everything mixes at and the period a GO may
// wait for. A card that gives more than twice the period asked for is named,
// since every GO then waits longer than the settings promise.
void AppServices::logObtainedOutput() {
    const int card = engine_->device();
    const audio::AudioDevice* device = engine_->deviceObject(card);
    if (!device) return;
    const int rate = device->rate(), period = device->periodFrames();
    const int asked = engine_->askedPeriod();
    QString text = QString("Sound output %1: %2 Hz, period %3 frames (%4 ms)")
                       .arg(card)
                       .arg(rate)
                       .arg(period)
                       .arg(rate > 0 ? period * 1000.0 / rate : 0.0, 0, 'f', 1);
    if (period > 2 * asked) text += QString("; %1 frames were asked for").arg(asked);
    LogAt(1, text);
}

// The show goes on without sound; the operator is told once.
void AppServices::outputWentAway(int card, const std::string& why) {
    const QString text = "Sound output " + QString::number(card) +
                         " stopped: " + QString::fromStdString(why) +
                         ".\nNothing sounds until the program is started again.";
    qWarning("%s", qPrintable(text));
    LogAt(1, text);
    ShowNotice("Sound output lost", text, DialogKind::Error);
}

void AppServices::stopAudio() {
    if (watchdog_) watchdog_->stop();
    const int current = engine_->device();
    for (int card = 1; card <= int(engine_->devices().size()); ++card)
        if (engine_->setDevice(card)) engine_->stop();
    if (current > 0) engine_->setDevice(current);
}

// The count of missed periods goes to the log, so that a show that clicked
// can be looked into afterwards.
void AppServices::freeAudio() {
    for (int card = 1; card <= int(engine_->devices().size()); ++card)
        if (const audio::AudioDevice* d = engine_->deviceObject(card))
            LogAt(1, QString("Sound output %1: %2 xruns while open, %3 of them by our mixing "
                             "(its longest period took %4 % of the time it had)")
                         .arg(card)
                         .arg(d->xruns())
                         .arg(d->lateRenders())
                         .arg(d->worstRenderPercent(), 0, 'f', 1));
    engine_->free();
}
