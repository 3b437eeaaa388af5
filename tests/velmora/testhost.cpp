// SPDX-License-Identifier: GPL-3.0-or-later
#include "testhost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

// Plays the host for the player's TCP, serial and local bus links on the test's own thread. Bytes
// from a socket or the serial line gather in a buffer, whole lines and packets are cut from it
// into lists, and the next... methods take the oldest. WaitFor drives this by running the event
// loop that delivers the signals, with a short sleep between turns. It checks the condition before
// the time, so one that already holds succeeds at once, and events from the last turn still count.
bool WaitFor(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(200);
    }
    return true;
}

void EnsureCoreApp() {
    static int argc = 1;
    static char name[] = "velmora_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

TestHost::TestHost(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            ++accepted_;
            // The newest connection replaces the one before, and the emptied buffer keeps half a
            // line of the old from joining the first line of the new.
            if (client_) client_->deleteLater();
            client_ = s;
            tcpBuffer_.clear();
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                tcpBuffer_ += s->readAll();
                // One read may bring several lines or part of one: "ab\r\ncd" yields "ab" and
                // leaves "cd" for the next read.
                for (qsizetype end; (end = tcpBuffer_.indexOf("\r\n")) >= 0;) {
                    lines.append(tcpBuffer_.left(end));
                    tcpBuffer_.remove(0, end + 2);
                }
            });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                // A socket already replaced may disconnect later and must not clear its successor.
                if (client_ == s) client_ = nullptr;
                s->deleteLater();
            });
        }
    });
    connect(&serial_, &QSerialPort::readyRead, this, [this] {
        serialBuffer_ += serial_.readAll();
        for (;;) {
            const qsizetype stx = serialBuffer_.indexOf('\x02');
            // Searched only behind the STX, so a stray ETX in front is skipped and goes away with
            // the packet. Without an ETX the bytes wait for more.
            const qsizetype etx = serialBuffer_.indexOf('\x03', stx + 1);
            if (stx < 0 || etx < 0) break;
            packets.append(serialBuffer_.mid(stx + 1, etx - stx - 1));
            serialBuffer_.remove(0, etx + 1);
        }
    });
    bus_.setHandler([this](const LocalBus::Block& block) {
        busPayloads.append(block.payload);
        return busResult;
    });
}

TestHost::~TestHost() {
    closeTcp();
    if (serial_.isOpen()) serial_.close();
    if (socat_.state() != QProcess::NotRunning) {
        socat_.terminate();
        socat_.waitForFinished(3000);
    }
}

bool TestHost::listenTcp(quint16 port, const QHostAddress& address) {
    if (!server_.listen(address, port)) return false;
    // Port 0 lets the system choose, so the real number is asked of the server.
    port_ = server_.serverPort();
    return true;
}

void TestHost::closeTcp() {
    server_.close();
    // Emptied before abort(), which can run the disconnected handler at once; that handler then
    // finds no current client to clear.
    if (QTcpSocket* s = std::exchange(client_, nullptr)) {
        s->abort();
        s->deleteLater();
    }
}

bool TestHost::waitForClient(int limitMs) {
    return WaitFor(
        [this] { return client_ && client_->state() == QAbstractSocket::ConnectedState; }, limitMs);
}

void TestHost::sendLine(const QByteArray& text) {
    sendRawTcp(text + "\r\n");
}

void TestHost::sendRawTcp(const QByteArray& bytes) {
    // Without a client the bytes are dropped silently, so a test waits with waitForClient() first.
    if (!client_) return;
    client_->write(bytes);
    client_->flush();
}

std::optional<QByteArray> TestHost::nextLine(int limitMs) {
    if (!WaitFor([this] { return !lines.isEmpty(); }, limitMs)) return std::nullopt;
    return lines.takeFirst();
}

bool TestHost::startSerialPair() {
    socat_.setProgram(QStringLiteral("socat"));
    // With -d given twice socat reports its ptys on standard error, where their names are read.
    socat_.setArguments({"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"});
    socat_.start();
    if (!socat_.waitForStarted(5000)) return false;
    QByteArray err;
    const QRegularExpression pty(QStringLiteral("PTY is (\\S+)"));
    WaitFor(
        [&] {
            socat_.waitForReadyRead(10);
            err += socat_.readAllStandardError();
            return err.contains("starting data transfer loop");
        },
        10000);
    for (auto it = pty.globalMatch(QString::fromLocal8Bit(err)); it.hasNext();)
        ptys_.append(it.next().captured(1));
    // The wait's own result is not used; two names found is what counts. The first is the
    // player's, the second the host's.
    return ptys_.size() == 2;
}

bool TestHost::openHostSerial() {
    serial_.setPortName(ptys_.value(1));
    if (!serial_.open(QIODevice::ReadWrite)) return false;
    serial_.setBaudRate(38400);
    return true;
}

void TestHost::sendPacket(const QByteArray& text) {
    sendRawSerial('\x02' + text + '\x03');
}

void TestHost::sendRawSerial(const QByteArray& bytes) {
    serial_.write(bytes);
    serial_.flush();
}

std::optional<QByteArray> TestHost::nextPacket(int limitMs) {
    if (!WaitFor([this] { return !packets.isEmpty(); }, limitMs)) return std::nullopt;
    return packets.takeFirst();
}

bool TestHost::listenBus(const QString& caption) {
    return bus_.listen(QStringLiteral("TTavrelForm"), caption);
}

LocalBus::SendResult TestHost::sendBus(const QString& playerName, const QByteArray& text,
                                       quint32 tag) {
    return LocalBus::send(playerName, tag, bus_.name(), text + '\0');
}

std::optional<QByteArray> TestHost::nextBusPayload(int limitMs) {
    if (!WaitFor([this] { return !busPayloads.isEmpty(); }, limitMs)) return std::nullopt;
    return busPayloads.takeFirst();
}
