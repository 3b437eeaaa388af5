// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/powerport.h"

#include "common/numeric.h"
#include "common/writelog.h"
#include "tavrel/control/replylines.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <vector>

// Drives the serial line from one worker thread. PowerPort's methods check the open flag and mode
// on the caller's thread, then post a task that runs on the Worker, either waiting for it (open,
// close, drain) or not (relay commands, DVD frames). Replies arrive in received(), which stores
// them under the mutex and then sets dataReady_, the mark GetData() waits for. The two atomics
// belong to PowerPort and are written by the Worker, so other threads can read the state without a
// round trip.
class PowerPort::Worker : public QObject {
public:
    // The port is a child of the worker, so moveToThread() carries it along to the thread.
    Worker(std::atomic<bool>& open, std::atomic<Mode>& mode)
        : port_(new QSerialPort(this)), open_(open), mode_(mode) {
        QObject::connect(port_, &QSerialPort::readyRead, this, [this] { received(); });
    }

    OpenResult openPort(const QString& device, Mode mode) {
        closePort();
        mode_ = mode;
        port_->setPortName(device);
        if (!port_->open(QIODevice::ReadWrite)) {
            LogAt(1, "Power port " + device + " cannot be opened: " + port_->errorString());
            return OpenResult::CannotOpen;
        }
        port_->setBaudRate(mode == Mode::Dvd ? 9600 : 38400);
        port_->setDataBits(QSerialPort::Data8);
        port_->setParity(QSerialPort::NoParity);
        port_->setStopBits(QSerialPort::OneStop);
        port_->setFlowControl(QSerialPort::NoFlowControl);
        port_->setDataTerminalReady(false);
        port_->setRequestToSend(false);
        port_->clearError(); // a pseudo terminal has no modem lines
        open_ = true;
        if (mode == Mode::Dvd) {
            // Drops a half-received packet of an earlier session, which would otherwise run into
            // the first new one.
            packets_ = ReplyPackets();
            return OpenResult::Opened;
        }
        GetData(); // what was pending
        write(QByteArray("\xFD\x01", 2));
        // GetData() gives "?" for silence. With the wait before the greeting and the one after the
        // answer, a silent controller costs about 3 x 405 = 1215 ms.
        const QString answer = GetData();
        GetData();
        if (answer == QLatin1String("?")) {
            closePort();
            return OpenResult::NoAnswer;
        }
        return OpenResult::Opened;
    }

    void closePort() {
        open_ = false;
        if (port_->isOpen()) port_->close();
    }

    // The batch runs as one task, so a later one starts only after its last wait: two relays can
    // take about 810 ms when no reply comes.
    void switchRelays(const std::vector<QByteArray>& commands) {
        for (const QByteArray& c : commands) {
            if (!port_->isOpen()) return;
            write(c);
            GetData(); // the answer is not looked at
        }
    }

    void writeFrame(const QByteArray& frame) {
        if (port_->isOpen()) write(frame);
    }

    // Waits for reply data, at most 405 ms; "?" when nothing came.
    QString GetData() {
        // Cleared first, so that only data arriving from now on ends the wait.
        dataReady_.store(false);
        QElapsedTimer waited;
        waited.start();
        const int limit = ReplyStepMs * ReplySteps;
        while (!dataReady_.load(std::memory_order_acquire) && waited.elapsed() < limit) {
            // The last step is cut to the time left: at 400 ms it is 5, not 15. The floor of 1
            // below matters because a negative timeout would wait without end.
            const int step = int(std::min<qint64>(ReplyStepMs, limit - waited.elapsed()));
            if (!port_->isOpen() || !port_->waitForReadyRead(std::max(step, 1))) {
                if (waited.elapsed() < limit && port_->error() != QSerialPort::TimeoutError)
                    QThread::msleep(ReplyStepMs); // a broken line answers at once
            }
        }
        std::lock_guard lock(mutex_);
        if (!dataReady_.load(std::memory_order_acquire)) replyText_ = QStringLiteral("?");
        return replyText_;
    }

    QString replyText() const {
        std::lock_guard lock(mutex_);
        return replyText_;
    }
    QByteArray dvdReply() const {
        std::lock_guard lock(mutex_);
        return dvdReply_;
    }

private:
    // Returns once the bytes are out or a 100 ms wait fails, so GetData() does not start timing
    // while the command is still buffered.
    void write(const QByteArray& bytes) {
        port_->write(bytes);
        port_->flush();
        while (port_->bytesToWrite() > 0 && port_->waitForBytesWritten(100)) {
        }
    }

    // The receive event: every waiting byte into ReplyText, then DataReady.
    void received() {
        const QByteArray bytes = port_->readAll();
        if (bytes.isEmpty()) return;
        {
            std::lock_guard lock(mutex_);
            // Each read replaces the text, so it holds the latest piece and not the whole reply;
            // DVD packets split over reads are joined by packets_.
            replyText_ = QString::fromLatin1(bytes);
            if (mode_ == Mode::Dvd)
                for (const QByteArray& p : packets_.feed(bytes))
                    dvdReply_ = p;
        }
        dataReady_.store(true, std::memory_order_release);
    }

    QSerialPort* port_;
    std::atomic<bool>& open_;
    std::atomic<Mode>& mode_;
    std::atomic<bool> dataReady_{false};
    mutable std::mutex mutex_;
    QString replyText_;
    QByteArray dvdReply_;
    ReplyPackets packets_;
};

// open_ and mode_ are declared after worker_ and not yet initialised here, so the Worker
// constructor may bind the references but must not read them.
PowerPort::PowerPort() : worker_(new Worker(open_, mode_)) {
    worker_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("PwrThread"));
    thread_.start();
}

// The blocking close() lets tasks queued earlier finish. The worker is deleted only after its
// thread has ended, when nothing can still run on it.
PowerPort::~PowerPort() {
    close();
    thread_.quit();
    thread_.wait();
    delete worker_;
}

// Waiting from the worker thread itself would deadlock. A task that is not waited for must capture
// by value, since it runs after the caller has returned.
template <typename F> void PowerPort::onWorker(F&& f, bool wait) {
    QMetaObject::invokeMethod(worker_, std::forward<F>(f),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

PowerPort::OpenResult PowerPort::OpenPort1(const QString& device, Mode mode) {
    OpenResult result = OpenResult::CannotOpen;
    onWorker([&] { result = worker_->openPort(device, mode); }, true);
    return result;
}

void PowerPort::close() {
    onWorker([this] { worker_->closePort(); }, true);
}

QByteArray PowerPort::relayCommand(int relay, bool on) {
    // Codes 8 to 15 switch on and 0 to 7 switch off: relay 3 gives FE 01 0A for on and FE 01 02
    // for off. DoPower() keeps the range.
    const char code = char(on ? relay + 7 : relay - 1);
    return QByteArray("\xFE\x01", 2) + code;
}

QByteArray PowerPort::dvdStopFrame() {
    QByteArray body = ">STPc" + QByteArray(8, ' ');
    int sum = 0;
    // The checksum covers the body without STX and ETX: 408 for ">STPc" plus 8 x 32 is 664, hex
    // 298, and the low byte gives "98".
    for (char c : body)
        sum += uchar(c);
    body += QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0');
    return '\x02' + body + '\x03';
}

void PowerPort::DoPower(const QString& address, bool on) {
    if (!IsNumeric(address) || !isOpen() || mode() != Mode::Relay) return;
    std::vector<QByteArray> commands;
    // Digits count singly: "12" is relay 1, then relay 2, and in "190" the 9 and 0 are logged
    // while relay 1 still switches.
    for (QChar c : address) {
        const int relay = c.digitValue();
        if (relay >= 1 && relay <= 8)
            commands.push_back(relayCommand(relay, on));
        else
            LogAt(1, "Power address " + address + ": no relay " + c);
    }
    if (commands.empty()) return;
    onWorker([this, commands] { worker_->switchRelays(commands); }, false);
}

void PowerPort::ExecDVD(const QByteArray& frame) {
    if (!isOpen() || mode() != Mode::Dvd) return;
    onWorker([this, frame] { worker_->writeFrame(frame); }, false);
}

QString PowerPort::ReplyText() const {
    return worker_->replyText();
}

QByteArray PowerPort::lastDvdReply() const {
    return worker_->dvdReply();
}

void PowerPort::drain() {
    // An empty task: the queue keeps its order, so waiting for it waits for all tasks posted
    // before it.
    onWorker([] {}, true);
}
