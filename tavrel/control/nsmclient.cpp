// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/nsmclient.h"

#include "common/writelog.h"
#include "tavrel/control/oscremote.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QUrl>
#include <lo/lo_lowlevel.h>

namespace {

// Connects the program to a session manager by OSC messages over UDP. The constructor finds the
// server and binds a socket; announceAndWaitForOpen() then announces the program and processes
// events until the server's open or refusal arrives or the time is up. Datagrams go from
// readPending(), which checks the sender, through decode() to handle(), whose flags end that wait.
// The caller answers the open with replyOpen(), while a save is carried out and answered inside
// handle().
constexpr int ApiMajor = 1, ApiMinor = 2;
constexpr int ErrGeneral = -1;
constexpr int MaxDatagram = 16384;

// One OSC message of strings and integers, through liblo.
QByteArray encode(const char* address, const std::function<void(lo_message)>& fill) {
    lo_message m = lo_message_new();
    fill(m);
    size_t size = 0;
    // Given no buffer, liblo allocates one that the caller owns, so the bytes are copied into the
    // result and then freed along with the message.
    void* bytes = lo_message_serialise(m, address, nullptr, &size);
    QByteArray out(static_cast<const char*>(bytes), qsizetype(size));
    free(bytes);
    lo_message_free(m);
    return out;
}

bool decode(const QByteArray& datagram, QString* address, QStringList* args) {
    // An OSC packet is always a multiple of 4 bytes long, and a '#' at the start marks a bundle,
    // which is not taken here.
    if (datagram.size() < 4 || datagram.size() % 4 != 0 || datagram.startsWith('#')) return false;
    QByteArray copy = datagram; // liblo decodes in place
    int result = 0;
    lo_message m = lo_message_deserialise(copy.data(), size_t(copy.size()), &result);
    if (!m) return false;
    *address = QString::fromUtf8(copy.constData());
    const char* types = lo_message_get_types(m);
    // An argument that is neither a string nor a 32-bit integer becomes an empty string, so the
    // ones after it keep the index that handle() reads them by.
    lo_arg** argv = lo_message_get_argv(m);
    // Arguments are read out of their bytes (the packet aligns them to 4).
    for (int i = 0; i < lo_message_get_argc(m); ++i)
        *args << (types[i] == LO_STRING || types[i] == LO_INT32 ? oscArgumentText(types[i], argv[i])
                                                                : QString());
    lo_message_free(m);
    return true;
}

} // namespace

NsmClient::NsmClient(const QString& url, QObject* parent) : QObject(parent) {
    const QUrl u(url);
    // port() is -1 when the URL names none, so a URL without a port is refused as well.
    if (u.scheme() != QLatin1String("osc.udp") || u.host().isEmpty() || u.port() <= 0) {
        // Each early return leaves socket_ unset and the reason in error_;
        // announceAndWaitForOpen() then returns false at once.
        error_ = "NSM_URL \"" + url.left(200) + "\" is not osc.udp://host:port/";
        return;
    }
    QHostAddress address(u.host());
    // A host given by name does not parse as an address and has to be looked up; fromName() blocks
    // until the lookup is done.
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(u.host());
        // The loop runs to the end, so the last IPv4 address wins; the first address of another
        // kind is used only if there is no IPv4 one.
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) address = a;
        if (address.isNull() && !info.addresses().isEmpty()) address = info.addresses().first();
    }
    if (address.isNull()) {
        error_ = "the session manager's host " + u.host() + " is not known";
        return;
    }
    server_ = address;
    serverPort_ = quint16(u.port());
    auto* socket = new QUdpSocket(this);
    // A server on this computer is answered from the loopback interface only.
    const QHostAddress local = address.isLoopback()
                                   ? (address.protocol() == QAbstractSocket::IPv6Protocol
                                          ? QHostAddress(QHostAddress::LocalHostIPv6)
                                          : QHostAddress(QHostAddress::LocalHost))
                                   : QHostAddress(QHostAddress::Any);
    // Port 0 lets the system pick a free port. The announce goes out from this same socket, so the
    // server's replies find their way back to it.
    if (!socket->bind(local, 0)) {
        error_ = "no port for the session manager's replies: " + socket->errorString();
        delete socket;
        return;
    }
    socket_ = socket;
    connect(socket_, &QUdpSocket::readyRead, this, [this] { readPending(); });
}

NsmClient::~NsmClient() = default;

bool NsmClient::announceAndWaitForOpen(const QString& executable, int pid, int limitMs) {
    if (!socket_) return false;
    send(encode("/nsm/server/announce", [&](lo_message m) {
        lo_message_add_string(m, "Tavrel");
        // No capabilities are announced, in keeping with handle(), which turns down a second open.
        lo_message_add_string(m, ":");
        lo_message_add_string(m, executable.toUtf8().constData());
        lo_message_add_int32(m, ApiMajor);
        lo_message_add_int32(m, ApiMinor);
        lo_message_add_int32(m, pid);
    }));
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    // Replies reach handle() only while events are processed, so the wait can't simply sleep.
    // Other events of this thread are handled here too.
    while (!opened_ && !refused_ && waited.elapsed() < limitMs)
        loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
    // After a refusal error_ already holds the server's reason, which must not be overwritten.
    if (!opened_ && !refused_) error_ = QStringLiteral("the session manager did not answer");
    return opened_;
}

void NsmClient::readPending() {
    // One readyRead signal can stand for several datagrams, so the queue is emptied each time.
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram(MaxDatagram);
        const QHostAddress from = d.senderAddress();
        // The port must match as well as the address. The tolerant comparison accepts an IPv4
        // address in its IPv6 form, and two different loopback addresses count as the same
        // computer.
        const bool fromServer = quint16(d.senderPort()) == serverPort_ &&
                                (from.isEqual(server_, QHostAddress::TolerantConversion) ||
                                 (from.isLoopback() && server_.isLoopback()));
        QString address;
        QStringList args;
        if (!fromServer) {
            LogAt(1, "NSM: datagram from " + from.toString() + " ignored");
        } else if (!decode(d.data(), &address, &args)) {
            LogAt(1, QStringLiteral("NSM: a datagram that is no OSC message ignored"));
        } else {
            handle(address, args);
        }
    }
}

void NsmClient::handle(const QString& address, const QStringList& args) {
    // value() gives an empty string for an argument that is not there, so a short message simply
    // fails the comparison or leaves a blank in the log.
    if (address == QLatin1String("/reply") &&
        args.value(0) == QLatin1String("/nsm/server/announce")) {
        serverName_ = args.value(2);
        LogAt(1, "NSM: announced to " + serverName_ + ": " + args.value(1));
    } else if (address == QLatin1String("/error") &&
               args.value(0) == QLatin1String("/nsm/server/announce")) {
        refused_ = true;
        error_ = "the session manager refused the announce: " + args.value(2);
    } else if (address == QLatin1String("/nsm/client/open") && args.size() >= 3) {
        if (opened_) { // no switching: the session is the one given at start
            send(encode("/error", [&](lo_message m) {
                lo_message_add_string(m, "/nsm/client/open");
                lo_message_add_int32(m, ErrGeneral);
                lo_message_add_string(m, "Tavrel opens its session only at start");
            }));
            return;
        }
        path_ = args[0];
        displayName_ = args[1];
        clientId_ = args[2];
        // Only a path that is not empty ends the wait. No reply is sent yet, as the caller still
        // has to load the session.
        opened_ = !path_.isEmpty();
        LogAt(1, "NSM: open " + path_ + " as " + clientId_);
    } else if (address == QLatin1String("/nsm/client/save")) {
        // onSave may replace this text, which goes back to the server in the reply or in the
        // error.
        QString message = QStringLiteral("Saved");
        const bool ok = onSave ? onSave(&message) : false;
        LogAt(1, "NSM: save: " + message);
        if (ok)
            send(encode("/reply", [&](lo_message m) {
                lo_message_add_string(m, "/nsm/client/save");
                lo_message_add_string(m, message.toUtf8().constData());
            }));
        else
            send(encode("/error", [&](lo_message m) {
                lo_message_add_string(m, "/nsm/client/save");
                lo_message_add_int32(m, ErrGeneral);
                lo_message_add_string(m, message.toUtf8().constData());
            }));
    }
}

// Completes the open that handle() recorded; to be called when it is known whether the session
// could be loaded.
void NsmClient::replyOpen(bool ok, const QString& message) {
    const QByteArray text = message.toUtf8();
    if (ok)
        send(encode("/reply", [&](lo_message m) {
            lo_message_add_string(m, "/nsm/client/open");
            lo_message_add_string(m, text.constData());
        }));
    else
        send(encode("/error", [&](lo_message m) {
            lo_message_add_string(m, "/nsm/client/open");
            lo_message_add_int32(m, ErrGeneral);
            lo_message_add_string(m, text.constData());
        }));
}

void NsmClient::send(const QByteArray& datagram) {
    // Does nothing without a socket, so replyOpen() has no effect after a failed constructor.
    if (socket_) socket_->writeDatagram(datagram, server_, serverPort_);
}
