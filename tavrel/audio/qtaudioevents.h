// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>

class QSocketNotifier;

namespace audio {
class AudioEngine;

// Delivers the engine's events on the Qt main thread: a mix thread that
// queues an event writes to an eventfd (non-blocking, no allocation); the
// notifier on the main thread then runs AudioEngine::deliverEvents(), which
// calls the callbacks in the order the events happened. Destroy it after
// AudioEngine::free() (or before any card is opened).
class QtAudioEvents : public QObject {
    Q_OBJECT
public:
    explicit QtAudioEvents(AudioEngine& engine, QObject* parent = nullptr);
    ~QtAudioEvents() override;

private:
    static void wake(void* self);
    void drain();

    AudioEngine& engine_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace audio
