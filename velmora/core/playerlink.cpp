#include "velmora/core/playerlink.h"

void PlayerLink::queueMessage(const QString& message) {
    pending_.enqueue(message);
    QMetaObject::invokeMethod(this, &PlayerLink::runNext, Qt::QueuedConnection);
}

// One call per queued message, so a message that runs inside the wait of an
// earlier one still takes them in order.
void PlayerLink::runNext() {
    if (!pending_.isEmpty()) emit messageReceived(pending_.dequeue());
}
