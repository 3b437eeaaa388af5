// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/oscfeedback.h"

#include "tavrel/control/remotetarget.h"

namespace {

// Tells OSC clients about the show: the selected and next cue, cues that start and end, and the
// whole state on subscribing. Packets leave through send_, to the last sender at the reply port
// and to subscribers until their time runs out. While anyone listens, a timer polls the target,
// and tellChanges sends what differs from seen_. Polling does not announce starts; they come in
// through cueStarted, which also notes the row in seen_. Each change to the listeners must be
// followed by updateTimer.
OscValue integer(int v) {
    OscValue o;
    o.type = 'i';
    o.integer = v;
    return o;
}

OscValue real(double v) {
    OscValue o;
    o.type = 'f';
    o.real = v;
    return o;
}

OscValue text(const QString& v) {
    OscValue o;
    o.type = 's';
    o.text = v.toUtf8();
    return o;
}

// One message goes out bare, not in a bundle.
QByteArray single(const QByteArray& address, std::vector<OscValue> args) {
    return OscCueText::packet({OscOutMessage{address, std::move(args)}});
}

bool sameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

} // namespace

OscFeedback::OscFeedback(RemoteTarget& target, Send send)
    : target_(target), send_(std::move(send)) {
    clock_.start();
    timer_.setInterval(PollMs);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
}

void OscFeedback::setReplyPort(int port) {
    // A port of 0 or less turns off the messages to the last sender; subscribers are not affected.
    replyPort_ = port;
    updateTimer();
}

void OscFeedback::setLastSender(const QHostAddress& host) {
    lastSender_ = host;
    updateTimer();
}

void OscFeedback::clear() {
    // The reply port is kept, so with one set the next setLastSender starts the feedback again.
    subscribers_.clear();
    lastSender_ = QHostAddress();
    seen_ = Seen();
    updateTimer();
}

OscOutcome OscFeedback::subscribe(const QHostAddress& host, int port, int seconds) {
    if (port <= 0 || port > 65535) return OscOutcome::refused(QStringLiteral("no port to send to"));
    seconds = seconds <= 0 ? DefaultSeconds : std::min(seconds, MaxSeconds);
    // Drops lapsed subscribers first, so they do not use up places under MaxSubscribers.
    expire();
    Subscriber* s = nullptr;
    for (Subscriber& k : subscribers_)
        if (sameHost(k.host, host) && k.port == port) s = &k;
    // A host and port already in the list are renewed, with no second entry that would double each
    // packet.
    if (!s) {
        if (int(subscribers_.size()) >= MaxSubscribers)
            return OscOutcome::refused(
                QStringLiteral("%1 subscribers already").arg(MaxSubscribers));
        subscribers_.push_back({host, port, 0});
        s = &subscribers_.back();
    }
    // Milliseconds on clock_, counted from now: 60 seconds asked for at 5000 end at 65000.
    s->until = clock_.elapsed() + qint64(seconds) * 1000;
    updateTimer();
    // Sent to this subscriber alone and without touching seen_, so the others still get pending
    // changes at the next poll.
    const Seen now = look();
    send_(s->host, s->port, cueMessage("/tavrel/selected", now.selected));
    send_(s->host, s->port, cueMessage("/tavrel/next", now.next));
    send_(s->host, s->port, state());
    updateTimer();
    return OscOutcome::done();
}

OscOutcome OscFeedback::unsubscribe(const QHostAddress& host, int port) {
    const auto before = subscribers_.size();
    // Without a valid port, all subscriptions of the host go.
    std::erase_if(subscribers_, [&](const Subscriber& k) {
        return sameHost(k.host, host) && (port <= 0 || k.port == port);
    });
    updateTimer();
    return before == subscribers_.size() ? OscOutcome::ignored(QStringLiteral("not subscribed"))
                                         : OscOutcome::done();
}

QByteArray OscFeedback::cueMessage(const QByteArray& address, int row) const {
    // No cue is sent as 0 and an empty text, so the argument types stay the same for the reader.
    if (row < 0) return single(address, {integer(0), text(QString())});
    return single(address, {integer(row + 1), text(target_.cueDescription(row))});
}

void OscFeedback::cueStarted(int row) {
    if (!listening() || row < 0) return;
    // Its end is told even when it ends before the next look.
    seen_.playing.insert(row);
    tell(single("/tavrel/cue/" + QByteArray::number(row + 1) + "/started",
                {text(target_.cueDescription(row))}));
}

void OscFeedback::poll() {
    // Before tellChanges, so lapsed subscribers get nothing more; updateTimer comes last to stop
    // the timer if none remain.
    expire();
    tellChanges();
    updateTimer();
}

OscFeedback::Seen OscFeedback::look() const {
    Seen now;
    const int rows = target_.rowCount();
    now.selected = target_.showLoaded() ? target_.selectedRow() : -1;
    // On the last cue there is no next one: with 10 rows and row 9 selected, next is -1.
    now.next = now.selected >= 0 && now.selected + 1 < rows ? now.selected + 1 : -1;
    for (const RemotePlaying& p : target_.playingCues())
        now.playing.insert(p.row);
    return now;
}

// What changed since the last look.
void OscFeedback::tellChanges() {
    Seen now = look();
    std::vector<QByteArray> out;
    if (now.selected != seen_.selected) out.push_back(cueMessage("/tavrel/selected", now.selected));
    if (now.next != seen_.next) out.push_back(cueMessage("/tavrel/next", now.next));
    // Rows in the old set but not in the new one have ended: from {2, 4} to {4}, row 2 is told as
    // "/tavrel/cue/3/ended".
    for (int row : seen_.playing)
        if (!now.playing.count(row))
            out.push_back(single("/tavrel/cue/" + QByteArray::number(row + 1) + "/ended",
                                 {text(target_.cueDescription(row))}));
    seen_ = std::move(now);
    sendAll(out);
}

QByteArray OscFeedback::state() const {
    const std::vector<RemotePlaying> playing = target_.playingCues();
    const int rows = target_.rowCount();
    const int selected = target_.showLoaded() ? target_.selectedRow() : -1;
    const int next = selected >= 0 && selected + 1 < rows ? selected + 1 : -1;
    std::vector<OscOutMessage> m;
    // The count is that of all playing cues, even when the list below is cut short. With no
    // selection, -1 + 1 gives 0.
    m.push_back({"/tavrel/state",
                 {integer(selected + 1), integer(next + 1), integer(int(playing.size()))}});
    for (const RemotePlaying& p : playing) {
        // m already holds the state message, so ">" lets exactly MaxStateCues cues in.
        if (int(m.size()) > MaxStateCues) break;
        m.push_back({"/tavrel/state/playing",
                     {integer(p.row + 1), text(target_.cueDescription(p.row)), real(p.elapsed),
                      real(p.remaining),
                      text(p.paused ? QStringLiteral("paused") : QStringLiteral("playing"))}});
    }
    if (m.size() == 1) {
        // A bundle even with no cue playing, so a reader takes one form.
        std::vector<OscOutMessage> alone = m;
        const QByteArray bare = OscCueText::packet(alone);
        // A bundle header by hand: "#bundle" with its zero byte, then eight bytes of time tag
        // whose value 1 means at once. The length is given because the literal holds zero bytes.
        QByteArray bundle("#bundle\0\0\0\0\0\0\0\0\x01", 16);
        // OSC wants the size of the element as four bytes, highest first; the 36 bytes of this
        // message become 0, 0, 0, 36.
        const quint32 n = quint32(bare.size());
        bundle.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        return bundle + bare;
    }
    return OscCueText::packet(m);
}

void OscFeedback::tell(const QByteArray& bytes) {
    sendAll({bytes});
}

void OscFeedback::sendAll(const std::vector<QByteArray>& packets) {
    if (packets.empty()) return;
    // The same condition as in listening(); the two must stay alike, or the timer would run for
    // nobody or not at all.
    const bool toSender = replyPort_ > 0 && !lastSender_.isNull();
    for (const QByteArray& b : packets) {
        if (toSender) send_(lastSender_, replyPort_, b);
        for (const Subscriber& s : subscribers_)
            if (!toSender || s.port != replyPort_ || !sameHost(s.host, lastSender_))
                send_(s.host, s.port, b);
    }
}

bool OscFeedback::listening() const {
    return (replyPort_ > 0 && !lastSender_.isNull()) || !subscribers_.empty();
}

void OscFeedback::updateTimer() {
    // Only when the timer starts: a new look on later calls would swallow changes not yet told.
    if (listening() && !timer_.isActive()) {
        seen_ = look(); // changes are told from here on
        timer_.start();
    }
    if (!listening()) {
        timer_.stop();
        seen_ = Seen();
    }
}

void OscFeedback::expire() {
    const qint64 now = clock_.elapsed();
    std::erase_if(subscribers_, [now](const Subscriber& s) { return s.until <= now; });
}
