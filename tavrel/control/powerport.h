// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/playback/devicelinks.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>
#include <mutex>

class QSerialPort;

// The serial line of the power connection: the relay controller (38400 8N1,
// DTR and RTS off) or, in DVD mode, the DVD player (9600 8N1, STX ... ETX
// packets).
//
// The port lives on a worker thread of its own and is touched only there.
// Opening and closing wait for the worker; relay commands are queued to it
// and carried out one at a time in the order they were given: the three
// bytes of a command go out whole, then the worker waits for the reply (up to
// 405 ms) before it writes the next command. So two cues that switch at once
// never interleave on the line, and the main thread never waits for a relay.
//
// The reply buffer (ReplyText, DataReady) is filled by the worker and may be
// read from any thread: the text is published before the mark.
class PowerPort : public PowerControl {
public:
    enum class Mode { Relay, Dvd };
    enum class OpenResult { Opened, CannotOpen, NoAnswer };
    static constexpr int ReplyStepMs = 15;
    static constexpr int ReplySteps = 27; // 405 ms in all

    PowerPort();
    ~PowerPort() override;
    PowerPort(const PowerPort&) = delete;
    PowerPort& operator=(const PowerPort&) = delete;

    // OpenPort1: opens `device` in the mode. A relay controller must answer
    // the greeting FD 01; when it stays silent the port is closed again
    // (NoAnswer). Waits for the worker (up to about a second).
    OpenResult OpenPort1(const QString& device, Mode mode);
    void close();
    bool isOpen() const { return open_.load(); }
    Mode mode() const { return mode_.load(); }

    // Switches the relays of a numeric address ("3", "12"), each digit a
    // relay 1 to 8, when the port is open in relay mode. Anything else sends
    // nothing.
    void DoPower(const QString& address, bool on) override;
    // Writes a frame to the DVD player when the port is open in DVD mode.
    void ExecDVD(const QByteArray& frame);

    // The last reply text ("?" after a wait that got nothing) and the last
    // DVD reply packet.
    QString ReplyText() const;
    QByteArray lastDvdReply() const;
    // Waits until every command given so far has been carried out (tests,
    // shutdown).
    void drain();

    // The three bytes that switch relay 1..8.
    static QByteArray relayCommand(int relay, bool on);
    // STX ">STPc" + 8 blanks + "98" ETX.
    static QByteArray dvdStopFrame();

private:
    class Worker;
    template <typename F> void onWorker(F&& f, bool wait);

    QThread thread_;
    Worker* worker_ = nullptr;
    std::atomic<bool> open_{false};
    std::atomic<Mode> mode_{Mode::Relay};
};
