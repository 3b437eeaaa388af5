// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/oscremote.h"

#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/control/oscpattern.h"
#include "tavrel/control/remotetarget.h"

#include <QHostInfo>
#include <QLocale>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <lo/lo_lowlevel.h>
#include <lo/lo_osc_types.h>

namespace {

// Depth counts from 0, so bundles at depths 0 to 7 are opened and one at depth 8 is refused. It
// bounds the recursion of both decodePacket and handlePacket, whose input comes from the network.
constexpr int MaxBundleDepth = 8;
// Caps the wait for OscDone in Parsemsg; at 10 ms a round that is 500 rounds for one text command.
constexpr int CommandWaitMs = 5000;

// An OSC string at `pos`: NUL-terminated, padded to four bytes.
std::optional<QByteArray> oscString(const QByteArray& data, int& pos) {
    const int end = data.indexOf('\0', pos);
    // Leaves `pos` untouched when it fails, so callers must give up rather than read on.
    if (pos >= data.size() || end < 0) return std::nullopt;
    QByteArray s = data.mid(pos, end - pos);
    // Steps past the NUL and its padding: "/go" at 0 ends at 3 and gives (3 + 4) & ~3 = 4, while
    // "/goo" ends at 4 and gives 8, since a full group of four still needs a NUL after it. The
    // result can lie past the end of the data if padding is missing, which the next call's range
    // check catches.
    pos = (end + 4) & ~3;
    return s;
}

// A message's address pattern names OSCAddress; OSCAddress may itself be a
// pattern of the addresses it takes, as it always could.
bool legacyAddressMatches(const QByteArray& incoming, const QByteArray& ours) {
    return oscPatternMatches(incoming, ours) || oscPatternMatches(ours, incoming);
}

// The address is compared before the library decodes anything, so a message for somebody else
// costs only the matching.
std::optional<OscMessage> decodeMessage(const QByteArray& data, const QString& pattern) {
    int pos = 0;
    const auto path = oscString(data, pos);
    if (!path || !path->startsWith('/')) return std::nullopt;
    if (!legacyAddressMatches(*path, pattern.toUtf8())) return std::nullopt;
    return decodeOscMessage(data);
}

// The caller must make sure four bytes lie at `pos`. The casts to uchar keep bytes of 0x80 and
// above from being sign-extended over the higher ones. Example: 00 00 00 14 gives 20.
quint32 bigEndian32(const QByteArray& data, int pos) {
    return (quint32(uchar(data[pos])) << 24) | (quint32(uchar(data[pos + 1])) << 16) |
           (quint32(uchar(data[pos + 2])) << 8) | quint32(uchar(data[pos + 3]));
}

std::optional<OscMessage> decodePacket(const QByteArray& data, const QString& pattern, int depth) {
    if (data.size() < 4 || data.size() % 4 != 0) return std::nullopt;
    // The length 8 takes in the NUL after "#bundle", so a message whose text merely begins that
    // way is not taken for a bundle.
    if (!data.startsWith(QByteArray("#bundle", 8))) return decodeMessage(data, pattern);
    if (depth >= MaxBundleDepth) return std::nullopt;
    int pos = 16; // "#bundle", NUL and the time tag
    while (pos + 4 <= data.size()) {
        const quint32 size = bigEndian32(data, pos);
        pos += 4;
        // Compared unsigned, before the cast to int: a size such as 0xFFFFFFFF is refused here
        // instead of turning into -1 and moving `pos` backwards.
        if (size > quint32(data.size() - pos)) return std::nullopt;
        // An element that does not match or decode gives nothing, and the search goes on with the
        // next one; the first hit, depth first, ends it.
        if (auto m = decodePacket(data.mid(pos, int(size)), pattern, depth + 1)) return m;
        pos += int(size);
    }
    return std::nullopt;
}

QString floatText(float v) {
    char buf[64];
    // Without a precision to_chars writes the shortest text that reads back as the same float, so
    // 0.1f becomes "0.1" and not a long tail of digits. It writes no NUL, hence the length taken
    // from r.ptr. With a decimal comma in the system's locale the result is "0,1".
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    QString text = QString::fromLatin1(buf, int(r.ptr - buf));
    return text.replace('.', QLocale::system().decimalPoint());
}

// The number after the first blank; 0 when there is none or it is no number.
int numberAfterBlank(const QString& s) {
    const int blank = s.indexOf(' ');
    if (blank < 0) return 0;
    bool ok = false;
    const int n = s.mid(blank + 1).trimmed().toInt(&ok);
    // Zero also stands for "no number", so callers count cues from 1: "play 3" gives 3, "play" and
    // "play x" both give 0.
    return ok ? n : 0;
}

} // namespace

// Checks the address and the length itself, then lets the library decode the arguments. `args` and
// `values` are filled in step, so index i means the same argument in both.
std::optional<OscMessage> decodeOscMessage(const QByteArray& data) {
    int pos = 0;
    const auto path = oscString(data, pos);
    if (!path || !path->startsWith('/') || data.size() % 4 != 0) return std::nullopt;
    QByteArray copy = data; // the library decodes in place
    int result = 0;
    lo_message m = lo_message_deserialise(copy.data(), size_t(copy.size()), &result);
    if (!m) return std::nullopt;
    OscMessage out;
    out.address = QString::fromUtf8(*path);
    const char* types = lo_message_get_types(m);
    lo_arg** argv = lo_message_get_argv(m);
    const int argc = lo_message_get_argc(m);
    for (int i = 0; i < argc; ++i) {
        out.args << oscArgumentText(types[i], argv[i]);
        out.values.push_back(oscArgument(types[i], argv[i]));
    }
    // `argv` points into the message, so this must come after the loop; the strings taken from it
    // are copies by then.
    lo_message_free(m);
    return out;
}

std::optional<OscMessage> firstMatchingMessage(const QByteArray& packet, const QString& pattern) {
    return decodePacket(packet, pattern, 0);
}

// The library's arguments lie at 4-byte boundaries of the packet, fewer than
// its lo_arg union asks for: each value is copied out of its bytes.
QString oscArgumentText(char type, const void* arg) {
    switch (type) {
    case LO_STRING:
        return QString::fromUtf8(static_cast<const char*>(arg));
    case LO_FLOAT: {
        float f;
        std::memcpy(&f, arg, sizeof f);
        return floatText(f);
    }
    case LO_INT32: {
        int32_t i;
        std::memcpy(&i, arg, sizeof i);
        return QString::number(i);
    }
    default:
        return QStringLiteral("UNKNOWN_TYPETAG");
    }
}

// Keeps the type tag even for types it does not convert; those leave number and text at their
// defaults, so readers must look at `type` first.
OscArgument oscArgument(char type, const void* arg) {
    OscArgument a;
    a.type = type;
    switch (type) {
    case LO_STRING:
    case LO_SYMBOL:
        a.text = QString::fromUtf8(static_cast<const char*>(arg));
        break;
    case LO_FLOAT: {
        float f;
        std::memcpy(&f, arg, sizeof f);
        a.number = f;
        break;
    }
    case LO_DOUBLE: {
        double d;
        std::memcpy(&d, arg, sizeof d);
        a.number = d;
        break;
    }
    case LO_INT32: {
        int32_t i;
        std::memcpy(&i, arg, sizeof i);
        a.number = i;
        break;
    }
    case LO_INT64: {
        int64_t i;
        std::memcpy(&i, arg, sizeof i);
        // A double holds whole numbers exactly only up to 2^53; larger 64-bit values are rounded.
        a.number = double(i);
        break;
    }
    case LO_TRUE:
        a.number = 1;
        break;
    default:
        break;
    }
    return a;
}

QByteArray oscCueBundle(const QString& address, const QString& text) {
    lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_message m = lo_message_new();
    // The temporary from toUtf8() lives to the end of this statement, which is enough because the
    // library copies the string.
    lo_message_add_string(m, text.toUtf8().constData());
    lo_bundle_add_message(b, address.toUtf8().constData(), m);
    size_t size = 0;
    // With no buffer given the library allocates one with malloc, which is why it is released with
    // free() below. If it returns null the result is an empty array, which sendTo() drops.
    void* bytes = lo_bundle_serialise(b, nullptr, &size);
    QByteArray out(static_cast<const char*>(bytes), bytes ? qsizetype(size) : 0);
    free(bytes);
    // The recursive form frees the message together with the bundle; a separate lo_message_free(m)
    // would free it twice.
    lo_bundle_free_recursive(b);
    return out;
}

OscRemote::OscRemote(RemoteTarget& target) : target_(target) {}

OscRemote::~OscRemote() {
    stop();
}

// Can be called again to change the configuration, as it begins by closing what was open. When
// binding fails only the listener is dropped: the sender stays, so outgoing cues still go out.
bool OscRemote::start(const Config& config) {
    stop();
    config_ = config;
    sender_ = new QUdpSocket(this);
    resolvedHost_ = QHostAddress();
    if (!resolvedHost_.setAddress(config.host)) {
        // A host name: looked up without waiting; cue messages before the
        // answer go to the local host.
        QHostInfo::lookupHost(config.host, this, [this](const QHostInfo& info) {
            // An empty answer leaves resolvedHost_ null, and sendHost() keeps falling back to the
            // local host. Passing `this` as context keeps Qt from calling this after the object is
            // gone.
            if (!info.addresses().isEmpty()) resolvedHost_ = info.addresses().first();
        });
    }
    listener_ = new QUdpSocket(this);
    if (!listener_->bind(QHostAddress::Any, quint16(config.listenPort))) {
        WriteLog("OSC: cannot listen on port " + QString::number(config.listenPort) + ": " +
                 listener_->errorString());
        delete listener_;
        listener_ = nullptr;
        return false;
    }
    feedback_.setReplyPort(config.replyPort);
    listener_->setReadBufferSize(BufferSize * 4);
    LogAt(1, "OSC: listening on port " + QString::number(config.listenPort));
    connect(listener_, &QUdpSocket::readyRead, this, [this] { readPending(); });
    return true;
}

// Also forgets datagrams still queued and bundles still waiting for their time, so none of them is
// carried out after a restart. A schedule timer left running finds the map empty in releaseDue()
// and stops.
void OscRemote::stop() {
    input_.clear();
    scheduled_.clear();
    feedback_.clear();
    delete listener_;
    listener_ = nullptr;
    delete sender_;
    sender_ = nullptr;
}

bool OscRemote::listening() const {
    return listener_ != nullptr;
}

void OscRemote::readPending() {
    // Reads until nothing is left, because QUdpSocket does not signal readyRead again while a
    // datagram is left waiting.
    while (listener_ && listener_->hasPendingDatagrams()) {
        const qint64 size = listener_->pendingDatagramSize();
        // An oversized datagram gets an empty buffer but is still read below: reading is what
        // takes it off the socket, and the rest of it is discarded.
        QByteArray data(size > BufferSize || size < 0 ? 0 : size, '\0');
        QHostAddress from;
        quint16 port = 0;
        const qint64 got = listener_->readDatagram(data.data(), data.size(), &from, &port);
        // Tested ahead of the size, so a refused sender causes neither the size log line nor
        // onActivity.
        if (!config_.allowedHosts.allows(from)) {
            refuse(from);
            continue;
        }
        if (size > BufferSize || size < 0) {
            LogAt(1, "OSC: datagram of " + QString::number(size) + " bytes dropped (larger than " +
                         QString::number(BufferSize) + ")");
            if (onActivity) onActivity();
            continue;
        }
        // A failed read returns -1 and becomes an empty datagram, which handlePacket() drops for
        // being under four bytes.
        data.truncate(int(std::max<qint64>(got, 0)));
        input_.push(std::move(data), from, port);
    }
}

void OscRemote::refuse(const QHostAddress& from) {
    const QString line =
        refusals_.take("OSC: dropped a message from " + HostFilter::plain(from).toString() +
                       ": not in AllowedHosts");
    if (!line.isEmpty()) LogAt(1, line);
}

void OscRemote::received(const QByteArray& datagram, const QHostAddress& from, int port, bool due) {
    // A bundle whose time has come was already announced when it first arrived, so it is not
    // announced twice.
    if (onActivity && !due) onActivity();
    // One flag for the whole datagram, passed by reference through nested bundles, so that the
    // text commands run once per datagram. A bundle that was put off starts with a fresh flag when
    // it is released.
    bool legacyTaken = false;
    handlePacket(datagram, {from, port}, due, 0, legacyTaken);
}

// The text commands of a message to OSCAddress.
void OscRemote::runLegacy(const OscMessage& m) {
    QString text;
    for (const QString& a : m.args)
        text += a + Separator;
    // Each argument ends with a separator, so "stop" and "play 2" become two commands run in that
    // order, followed by an empty rest.
    Parsemsg(text);
}

// Splits at the separator and runs the pieces in order; an argument may itself hold several
// commands. Text with no separator is one command, and an empty rest at the end does nothing but
// set OscDone.
void OscRemote::Parsemsg(const QString& text) {
    QString rest = text;
    int sep;
    while ((sep = rest.indexOf(Separator)) >= 0) {
        OscDone = false;
        ProcessMsg(rest.left(sep));
        for (int waited = 0; !OscDone && waited < CommandWaitMs; waited += 10)
            target_.wait(10);
        rest = rest.mid(sep + 1);
    }
    ProcessMsg(rest);
}

// Every path must leave OscDone true, as Parsemsg() waits on it. The command is lowered only for
// act(); replies and errors quote it as it was sent.
void OscRemote::ProcessMsg(const QString& s) {
    OscDone = false;
    inLog_.write("In: " + s);
    if (s.isEmpty()) {
        OscDone = true;
        return;
    }
    const Acted acted = act(s.toLower());
    if (acted == Acted::Done) {
        reply(s, QStringLiteral("ok"));
    } else if (acted == Acted::Ignored) {
        reply(s, "ignored: " + ignoredWhy_);
    } else {
        const QString error = "OSC message \"" + s + "\"\n\rcould not be recognized.";
        if (onError) onError(error);
        reply(s, error);
    }
    OscDone = true;
}

// Commands are recognised by how they begin, so the order of the tests matters if one name becomes
// the start of another. For Ignored, ignoredWhy_ must be set first, since ProcessMsg() puts it
// into the reply.
OscRemote::Acted OscRemote::act(const QString& c) {
    if (c.startsWith(QLatin1String("stop"))) {
        target_.stopAll();
    } else if (c.startsWith(QLatin1String("play"))) {
        const int n = numberAfterBlank(c);
        if (n > target_.rowCount()) return Acted::Unknown;
        // Asked before selectRow(), so a play that is held off leaves the operator's selection as
        // it was.
        if (!target_.goAllowed(QStringLiteral("OSC play"))) {
            ignoredWhy_ = QStringLiteral("GO protection");
            return Acted::Ignored;
        }
        // Cue numbers start at 1 and rows at 0: "play 3" selects row 2. Without a number the
        // selection is left alone and pressPlay() acts on it.
        if (n > 0) {
            target_.selectRow(n - 1);
            // Preparing it may have waited, and another command moved the
            // selection meanwhile: cue n or nothing.
            if (target_.selectedRow() != n - 1) {
                LogAt(1, QStringLiteral("OSC play %1: another cue was selected meanwhile, "
                                        "not fired")
                             .arg(n));
                ignoredWhy_ = QStringLiteral("another cue was selected meanwhile");
                return Acted::Ignored;
            }
        }
        target_.pressPlay();
    } else if (c.startsWith(QLatin1String("goto"))) {
        const int n = numberAfterBlank(c);
        // Unlike "play", "goto" needs a number: with none n is 0 and the command is reported as
        // not recognised.
        if (n <= 0 || n > target_.rowCount()) return Acted::Unknown;
        target_.selectRow(n - 1);
    } else if (c.startsWith(QLatin1String("pause"))) {
        target_.pause();
    } else if (c.startsWith(QLatin1String("resume"))) {
        target_.resume();
    } else if (c.startsWith(QLatin1String("fade"))) {
        // Takes words beginning with "fade"; the branch below handles "f" and a number, so "f5"
        // triggers key 5.
        target_.fadeAll();
    } else if (c.startsWith('f') && IsNumeric(c.mid(1))) {
        bool ok = false;
        const int key = c.mid(1).toInt(&ok);
        if (ok) target_.playTriggerKey(key);
    } else {
        return Acted::Unknown;
    }
    return Acted::Done;
}

QHostAddress OscRemote::sendHost() const {
    return resolvedHost_.isNull() ? QHostAddress(QHostAddress::LocalHost) : resolvedHost_;
}

void OscRemote::sendTo(const QHostAddress& host, int port, const QByteArray& bytes) {
    // All sending ends here, including feedback that may come when the link is stopped and sender_
    // is null. The port is checked before the cast, which would wrap: 70000 would become 4464.
    if (!sender_ || bytes.isEmpty() || port <= 0 || port > 65535) return;
    if (sender_->writeDatagram(bytes, host, quint16(port)) < 0)
        LogAt(1, "OSC: send failed: " + sender_->errorString());
}

void OscRemote::sendMessage(const QString& address, const QString& text) {
    sendTo(sendHost(), config_.sendPort, oscCueBundle(address, text));
}

void OscRemote::sendMessages(const std::vector<OscOutMessage>& messages) {
    if (messages.empty()) return;
    sendTo(sendHost(), config_.sendPort, OscCueText::packet(messages));
}

// Answers a text command. The host is the one handleMessage() stored in replyHost_; before any
// message was taken it is the cue host.
void OscRemote::reply(const QString& command, const QString& result) {
    if (config_.replyPort <= 0) return;
    lo_message m = lo_message_new();
    lo_message_add_string(m, command.toUtf8().constData());
    lo_message_add_string(m, result.toUtf8().constData());
    size_t size = 0;
    void* bytes = lo_message_serialise(m, "/tavrel/reply", nullptr, &size);
    const QByteArray out(static_cast<const char*>(bytes), bytes ? qsizetype(size) : 0);
    free(bytes);
    lo_message_free(m);
    sendTo(replyHost_.isNull() ? sendHost() : replyHost_, config_.replyPort, out);
}

void OscRemote::cueStarted(int row, const QString& description) {
    // Comes before the reply port test because subscribers are told whether or not that port is
    // set.
    feedback_.cueStarted(row);
    if (config_.replyPort <= 0) return;
    lo_message m = lo_message_new();
    // Sent as the number used in "play N": row 0 is cue 1.
    lo_message_add_int32(m, row + 1);
    lo_message_add_string(m, description.toUtf8().constData());
    size_t size = 0;
    void* bytes = lo_message_serialise(m, "/tavrel/playing", nullptr, &size);
    const QByteArray out(static_cast<const char*>(bytes), bytes ? qsizetype(size) : 0);
    free(bytes);
    lo_message_free(m);
    sendTo(replyHost_.isNull() ? sendHost() : replyHost_, config_.replyPort, out);
}

// A message, or a bundle: one whose time tag lies ahead waits for it (unless
// `due`, its time has come); its elements are taken in order.
void OscRemote::handlePacket(const QByteArray& data, const Sender& from, bool due, int depth,
                             bool& legacyTaken) {
    if (data.size() < 4 || data.size() % 4 != 0) return;
    if (!data.startsWith(QByteArray("#bundle", 8))) {
        handleMessage(data, from, legacyTaken);
        return;
    }
    if (depth >= MaxBundleDepth || data.size() < 16) return;
    // Bytes 8 to 11 hold the tag's seconds and bytes 12 to 15 its fraction; the pair 0 and 1 is
    // OSC's "immediately".
    lo_timetag tag{bigEndian32(data, 8), bigEndian32(data, 12)};
    if (!due && !(tag.sec == 0 && tag.frac == 1)) {
        lo_timetag now;
        lo_timetag_now(&now);
        // The difference is in seconds and positive when the tag lies ahead. Late bundles and
        // those under 1 ms away run now.
        const double delayMs = lo_timetag_diff(tag, now) * 1000;
        if (delayMs >= 1) {
            // The bundle is kept whole, so none of its elements runs yet. If it sits inside
            // another bundle, the elements after it in the outer one carry on at once.
            schedule(data, from, delayMs);
            return;
        }
    }
    for (int pos = 16; pos + 4 <= data.size();) {
        const quint32 size = bigEndian32(data, pos);
        pos += 4;
        // Elements before a bad size have already been carried out; only the rest is given up.
        if (size > quint32(data.size() - pos)) return;
        // `due` is not handed down: an inner bundle is judged by its own time tag and may be put
        // off again.
        handlePacket(data.mid(pos, int(size)), from, false, depth + 1, legacyTaken);
        pos += int(size);
    }
}

// The first message of a datagram for OSCAddress runs its text commands;
// every message runs each method of the address space its address names.
void OscRemote::handleMessage(const QByteArray& data, const Sender& from, bool& legacyTaken) {
    const auto m = decodeOscMessage(data);
    if (!m) return;
    const QByteArray path = m->address.toUtf8();
    // With OSCAddress "/tavrel" a message to "/tavrel" counts as text commands, while "/tavrel/go"
    // has one part more, does not match and is looked up in the address space. A later message to
    // OSCAddress in the same datagram is looked up there too.
    const bool legacy = !legacyTaken && legacyAddressMatches(path, config_.address.toUtf8());
    const std::vector<OscCommand> commands =
        legacy ? std::vector<OscCommand>{} : oscCommandsFor(path);
    // Messages meant for other programs are passed over without a log line or a reply.
    if (!legacy && commands.empty() && !oscAddressedToUs(path)) return;
    // A command may wait, and further datagrams can be handled inside that wait. The test stands
    // before replyHost_ and the last sender are set, so a dropped message changes neither.
    if (nesting_ >= NestingLimit) {
        LogAt(1, QStringLiteral("OSC: message dropped while earlier commands wait"));
        return;
    }
    replyHost_ = from.host;
    feedback_.setLastSender(from.host);
    // Must be paired with the decrement at the end: a return added in between would use up a level
    // for good, and after four of them every message would be dropped.
    ++nesting_;
    if (legacy) {
        legacyTaken = true;
        runLegacy(*m);
    } else if (commands.empty()) {
        inLog_.write("In: " + m->address);
        replyTo(from, path, OscOutcome::refused(QStringLiteral("no such address")));
    }
    for (const OscCommand& c : commands)
        runCommand(c, *m, from);
    --nesting_;
}

void OscRemote::runCommand(const OscCommand& c, const OscMessage& m, const Sender& from) {
    inLog_.write("In: " + QString::fromLatin1(c.address) +
                 (m.args.isEmpty() ? QString() : " " + m.args.join(' ')));
    using Kind = OscCommand::Kind;
    const auto intArgument = [&](size_t i) {
        // A missing or string argument counts as 0, which the callers below take as "not given"; a
        // float is cut to its whole part.
        return i < m.values.size() && m.values[i].type != 's' ? int(m.values[i].number) : 0;
    };
    // The kinds that need the sender or the feedback are handled here; the others go to
    // runOscCommand(). State and ping use answer(), which works without a reply port, while
    // replyTo() is silent without one.
    switch (c.kind) {
    case Kind::State:
        answer(from, feedback_.state());
        return;
    case Kind::Ping:
        answer(from, OscCueText::packet({OscOutMessage{"/tavrel/pong", {}}}));
        return;
    case Kind::Subscribe: {
        // "/tavrel/subscribe 9000 120" asks for port 9000 and 120 seconds; without arguments the
        // port the datagram came from is used and the seconds are passed on as 0.
        const int port = intArgument(0) > 0 ? intArgument(0) : from.port;
        replyTo(from, c.address, feedback_.subscribe(from.host, port, intArgument(1)));
        return;
    }
    case Kind::Unsubscribe:
        replyTo(from, c.address,
                feedback_.unsubscribe(from.host, intArgument(0) > 0 ? intArgument(0) : from.port));
        return;
    default:
        break;
    }
    const OscOutcome outcome =
        runOscCommand(target_, c, m.values, "OSC " + HostFilter::plain(from.host).toString());
    if (outcome.result != OscOutcome::Result::Done)
        LogAt(1, "OSC " + QString::fromLatin1(c.address) + " " + outcome.resultText() + ": " +
                     outcome.reason);
    replyTo(from, c.address, outcome);
}

// An answer to a query: to the sender's host at the reply port, or without
// one to the port it was sent from.
// At most AnswersPerSecond: a query is small and its answer may not be, so
// a flood of queries with forged senders cannot make this a loudspeaker.
void OscRemote::answer(const Sender& to, const QByteArray& bytes) {
    // The second begins with the first query after the previous one ran out, not on a fixed beat.
    if (!answerSecond_.isValid() || answerSecond_.elapsed() >= 1000) {
        answerSecond_.start();
        answersThisSecond_ = 0;
    }
    if (++answersThisSecond_ > AnswersPerSecond) {
        // Only query 51 of a second writes the line; later ones are dropped silently, so the log
        // is not flooded either.
        if (answersThisSecond_ == AnswersPerSecond + 1)
            LogAt(1, QStringLiteral("OSC: more than %1 queries a second, the rest unanswered")
                         .arg(AnswersPerSecond));
        return;
    }
    sendTo(to.host, config_.replyPort > 0 ? config_.replyPort : to.port, bytes);
}

void OscRemote::replyTo(const Sender& to, const QByteArray& address, const OscOutcome& outcome) {
    if (config_.replyPort <= 0) return;
    OscOutMessage m{"/tavrel/reply", {}};
    for (const QString& t : {QString::fromUtf8(address), outcome.resultText(), outcome.reason}) {
        // Empty texts are left out, so a reply without a reason has two arguments instead of
        // three.
        if (t.isEmpty()) continue;
        OscValue v;
        v.type = 's';
        v.text = t.toUtf8();
        m.args.push_back(v);
    }
    sendTo(to.host, config_.replyPort, OscCueText::packet({m}));
}

void OscRemote::schedule(const QByteArray& bundle, const Sender& from, double delayMs) {
    if (delayMs > ScheduleAheadMs || int(scheduled_.size()) >= ScheduleLimit) {
        LogAt(1, QStringLiteral("OSC: bundle dropped: %1")
                     .arg(delayMs > ScheduleAheadMs
                              ? QStringLiteral("its time is more than an "
                                               "hour ahead")
                              : QStringLiteral("%1 bundles wait already").arg(ScheduleLimit)));
        return;
    }
    // The tag's distance is turned into a steady-clock time once, here, so later changes to the
    // system clock do not move the bundle. Microseconds keep the fraction: 1.5 ms becomes 1500.
    const auto due =
        std::chrono::steady_clock::now() + std::chrono::microseconds(qint64(delayMs * 1000));
    // A multimap keeps bundles with equal times, in the order they were added. The timer is set
    // again because the new one may now be the earliest.
    scheduled_.emplace(due, Scheduled{bundle, from});
    scheduleTimer();
}

void OscRemote::scheduleTimer() {
    if (!scheduleTimer_) {
        scheduleTimer_ = new QTimer(this);
        scheduleTimer_->setSingleShot(true);
        scheduleTimer_->setTimerType(Qt::PreciseTimer);
        connect(scheduleTimer_, &QTimer::timeout, this, [this] { releaseDue(); });
    }
    if (scheduled_.empty()) {
        scheduleTimer_->stop();
        return;
    }
    const auto wait = scheduled_.begin()->first - std::chrono::steady_clock::now();
    // Rounded up, so that 0.4 ms left waits 1 ms rather than firing early with nothing due. A time
    // already past is clamped to 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    scheduleTimer_->start(int(std::clamp<long long>(ms, 0, ScheduleAheadMs)));
}

// Bundles whose time has come join the input queue, in the order of their times.
void OscRemote::releaseDue() {
    const auto now = std::chrono::steady_clock::now();
    while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
        // Copied, since the erase below destroys the element.
        const Scheduled s = scheduled_.begin()->second;
        scheduled_.erase(scheduled_.begin());
        // Goes through the queue like fresh input instead of running here. Port 9000 is tagged
        // 9000 + 65536 = 74536; the flag tells handlePacket() not to compare the time tag again,
        // which could put the bundle off once more if the system clock was set back.
        input_.push(s.bundle, s.from.host, (s.from.port & 0xffff) | DueFlag);
    }
    scheduleTimer();
}
