// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/oscremote.h"

#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/control/remotetarget.h"

#include <QHostInfo>
#include <QLocale>
#include <QUdpSocket>
#include <charconv>
#include <cstring>
#include <lo/lo_lowlevel.h>

namespace {

constexpr int MaxBundleDepth = 8;
constexpr int CommandWaitMs = 5000;

// An OSC string at `pos`: NUL-terminated, padded to four bytes.
std::optional<QByteArray> oscString(const QByteArray& data, int& pos) {
    const int end = data.indexOf('\0', pos);
    if (pos >= data.size() || end < 0) return std::nullopt;
    QByteArray s = data.mid(pos, end - pos);
    pos = (end + 4) & ~3;
    return s;
}

std::optional<OscMessage> decodeMessage(const QByteArray& data, const QString& pattern) {
    int pos = 0;
    const auto path = oscString(data, pos);
    if (!path || !path->startsWith('/')) return std::nullopt;
    const QByteArray p = pattern.toUtf8();
    if (!lo_pattern_match(path->constData(), p.constData())) return std::nullopt;
    QByteArray copy = data; // the library decodes in place
    int result = 0;
    lo_message m = lo_message_deserialise(copy.data(), size_t(copy.size()), &result);
    if (!m) return std::nullopt;
    OscMessage out;
    out.address = QString::fromUtf8(*path);
    const char* types = lo_message_get_types(m);
    lo_arg** argv = lo_message_get_argv(m);
    const int argc = lo_message_get_argc(m);
    for (int i = 0; i < argc; ++i)
        out.args << oscArgumentText(types[i], argv[i]);
    lo_message_free(m);
    return out;
}

std::optional<OscMessage> decodePacket(const QByteArray& data, const QString& pattern, int depth) {
    if (data.size() < 4 || data.size() % 4 != 0) return std::nullopt;
    if (!data.startsWith(QByteArray("#bundle", 8))) return decodeMessage(data, pattern);
    if (depth >= MaxBundleDepth) return std::nullopt;
    int pos = 16; // "#bundle", NUL and the time tag
    while (pos + 4 <= data.size()) {
        const quint32 size = (quint32(uchar(data[pos])) << 24) |
                             (quint32(uchar(data[pos + 1])) << 16) |
                             (quint32(uchar(data[pos + 2])) << 8) | quint32(uchar(data[pos + 3]));
        pos += 4;
        if (size > quint32(data.size() - pos)) return std::nullopt;
        if (auto m = decodePacket(data.mid(pos, int(size)), pattern, depth + 1)) return m;
        pos += int(size);
    }
    return std::nullopt;
}

QString floatText(float v) {
    char buf[64];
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
    return ok ? n : 0;
}

} // namespace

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

QByteArray oscCueBundle(const QString& address, const QString& text) {
    lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_message m = lo_message_new();
    lo_message_add_string(m, text.toUtf8().constData());
    lo_bundle_add_message(b, address.toUtf8().constData(), m);
    size_t size = 0;
    void* bytes = lo_bundle_serialise(b, nullptr, &size);
    QByteArray out(static_cast<const char*>(bytes), bytes ? qsizetype(size) : 0);
    free(bytes);
    lo_bundle_free_recursive(b);
    return out;
}

OscRemote::OscRemote(RemoteTarget& target) : target_(target) {}

OscRemote::~OscRemote() {
    stop();
}

bool OscRemote::start(const Config& config) {
    stop();
    config_ = config;
    sender_ = new QUdpSocket(this);
    resolvedHost_ = QHostAddress();
    if (!resolvedHost_.setAddress(config.host)) {
        // A host name: looked up without waiting; cue messages before the
        // answer go to the local host.
        QHostInfo::lookupHost(config.host, this, [this](const QHostInfo& info) {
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
    listener_->setReadBufferSize(BufferSize * 4);
    LogAt(1, "OSC: listening on port " + QString::number(config.listenPort));
    connect(listener_, &QUdpSocket::readyRead, this, [this] { readPending(); });
    return true;
}

void OscRemote::stop() {
    input_.clear();
    delete listener_;
    listener_ = nullptr;
    delete sender_;
    sender_ = nullptr;
}

bool OscRemote::listening() const {
    return listener_ != nullptr;
}

void OscRemote::readPending() {
    while (listener_ && listener_->hasPendingDatagrams()) {
        const qint64 size = listener_->pendingDatagramSize();
        QByteArray data(size > BufferSize || size < 0 ? 0 : size, '\0');
        QHostAddress from;
        const qint64 got = listener_->readDatagram(data.data(), data.size(), &from);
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
        data.truncate(int(std::max<qint64>(got, 0)));
        input_.push(std::move(data), from);
    }
}

void OscRemote::refuse(const QHostAddress& from) {
    const QString line =
        refusals_.take("OSC: dropped a message from " + HostFilter::plain(from).toString() +
                       ": not in AllowedHosts");
    if (!line.isEmpty()) LogAt(1, line);
}

void OscRemote::received(const QByteArray& datagram, const QHostAddress& from) {
    if (onActivity) onActivity();
    const auto m = firstMatchingMessage(datagram, config_.address);
    if (!m) return;
    if (nesting_ >= NestingLimit) {
        LogAt(1, QStringLiteral("OSC: message dropped while earlier commands wait"));
        return;
    }
    replyHost_ = from;
    QString text;
    for (const QString& a : m->args)
        text += a + Separator;
    ++nesting_;
    Parsemsg(text);
    --nesting_;
}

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

void OscRemote::ProcessMsg(const QString& s) {
    OscDone = false;
    inLog_.write("In: " + s);
    if (s.isEmpty()) {
        OscDone = true;
        return;
    }
    if (act(s.toLower())) {
        reply(s, QStringLiteral("ok"));
    } else {
        const QString error = "OSC message \"" + s + "\"\n\rcould not be recognized.";
        if (onError) onError(error);
        reply(s, error);
    }
    OscDone = true;
}

bool OscRemote::act(const QString& c) {
    if (c.startsWith(QLatin1String("stop"))) {
        target_.stopAll();
    } else if (c.startsWith(QLatin1String("play"))) {
        const int n = numberAfterBlank(c);
        if (n > target_.rowCount()) return false;
        if (!target_.goAllowed(QStringLiteral("OSC play"))) return true;
        if (n > 0) {
            target_.selectRow(n - 1);
            // Preparing it may have waited, and another command moved the
            // selection meanwhile: cue n or nothing.
            if (target_.selectedRow() != n - 1) {
                LogAt(1, QStringLiteral("OSC play %1: another cue was selected meanwhile, "
                                        "not fired")
                             .arg(n));
                return true;
            }
        }
        target_.pressPlay();
    } else if (c.startsWith(QLatin1String("goto"))) {
        const int n = numberAfterBlank(c);
        if (n <= 0 || n > target_.rowCount()) return false;
        target_.selectRow(n - 1);
    } else if (c.startsWith(QLatin1String("pause"))) {
        target_.pause();
    } else if (c.startsWith(QLatin1String("resume"))) {
        target_.resume();
    } else if (c.startsWith(QLatin1String("fade"))) {
        target_.fadeAll();
    } else if (c.startsWith('f') && IsNumeric(c.mid(1))) {
        bool ok = false;
        const int key = c.mid(1).toInt(&ok);
        if (ok) target_.playTriggerKey(key);
    } else {
        return false;
    }
    return true;
}

QHostAddress OscRemote::sendHost() const {
    return resolvedHost_.isNull() ? QHostAddress(QHostAddress::LocalHost) : resolvedHost_;
}

void OscRemote::sendTo(const QHostAddress& host, int port, const QByteArray& bytes) {
    if (!sender_ || bytes.isEmpty() || port <= 0 || port > 65535) return;
    if (sender_->writeDatagram(bytes, host, quint16(port)) < 0)
        LogAt(1, "OSC: send failed: " + sender_->errorString());
}

void OscRemote::sendMessage(const QString& address, const QString& text) {
    sendTo(sendHost(), config_.sendPort, oscCueBundle(address, text));
}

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
    if (config_.replyPort <= 0) return;
    lo_message m = lo_message_new();
    lo_message_add_int32(m, row + 1);
    lo_message_add_string(m, description.toUtf8().constData());
    size_t size = 0;
    void* bytes = lo_message_serialise(m, "/tavrel/playing", nullptr, &size);
    const QByteArray out(static_cast<const char*>(bytes), bytes ? qsizetype(size) : 0);
    free(bytes);
    lo_message_free(m);
    sendTo(replyHost_.isNull() ? sendHost() : replyHost_, config_.replyPort, out);
}
