// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/qtaudioevents.h"

#include "tavrel/audio/audioengine.h"

#include <QSocketNotifier>
#include <sys/eventfd.h>
#include <unistd.h>

namespace audio {

// Carries the engine's wakeup to the Qt event loop: wake() adds one to an eventfd counter, the
// notifier then finds it readable, and drain() empties it and has the engine deliver.
QtAudioEvents::QtAudioEvents(AudioEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine) {
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QtAudioEvents::drain);
    engine_.setEventWakeup(&QtAudioEvents::wake, this);
}

QtAudioEvents::~QtAudioEvents() {
    engine_.setEventWakeup(nullptr, nullptr);
    if (fd_ >= 0) ::close(fd_);
}

void QtAudioEvents::wake(void* self) {
    const uint64_t one = 1;
    const auto* me = static_cast<QtAudioEvents*>(self);
    [[maybe_unused]] const ssize_t n = ::write(me->fd_, &one, sizeof one);
}

void QtAudioEvents::drain() {
    uint64_t count = 0;
    // One read takes the whole count and zeroes it, so three wakes can share one delivery; a wake
    // during the delivery makes the descriptor readable again.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
    engine_.deliverEvents();
}

} // namespace audio
