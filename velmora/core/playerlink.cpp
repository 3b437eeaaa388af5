// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/core/playerlink.h"

void PlayerLink::queueMessage(const QString& message) {
    pending_.enqueue(message);
    scheduleRun();
}

void PlayerLink::scheduleRun() {
    QMetaObject::invokeMethod(this, &PlayerLink::runNext, Qt::QueuedConnection);
}

// One call per queued message, so a message that runs inside the wait of an
// earlier one still takes them in order. Past MaxNesting messages inside one
// another, the next waits until one of them ends (a flood of lines cannot
// pile up waits on the stack).
void PlayerLink::runNext() {
    if (pending_.isEmpty() || running_ >= MaxNesting) return;
    ++running_;
    emit messageReceived(pending_.dequeue());
    --running_;
    if (!pending_.isEmpty()) scheduleRun();
}
