// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/remoteinput.h"
#include "tavrel/control/hostfilter.h"
#include "tavrel/control/oscaddress.h"
#include "tavrel/control/oscfeedback.h"
#include "tavrel/playback/devicelinks.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

class QUdpSocket;
class RemoteTarget;

// One OSC message taken from a datagram: its address and the text of each
// argument in order.
struct OscMessage {
    QString address;
    QStringList args;
    std::vector<OscArgument> values;
};

// The first message of an OSC packet (a message, or a bundle with bundles
// inside) whose address matches `pattern` by OSC address matching; nothing
// when the packet does not decode or holds no such message.
std::optional<OscMessage> firstMatchingMessage(const QByteArray& packet, const QString& pattern);
// One message (not a bundle) decoded; nothing when it does not decode.
std::optional<OscMessage> decodeOscMessage(const QByteArray& message);
// The text of one argument: strings as they are (UTF-8), floats in the
// number format of the system's locale, integers in decimal, any other
// type "UNKNOWN_TYPETAG".
QString oscArgumentText(char type, const void* arg);
// One argument as a type, a number and a text.
OscArgument oscArgument(char type, const void* arg);
// The datagram of an OSC cue: a bundle holding one message with one string.
QByteArray oscCueBundle(const QString& address, const QString& text);

// The OSC link: remote commands received on OSCListen (all local addresses),
// and the messages of OSC cues sent to OSCHost:OSCSend.
//
// Commands come two ways: text commands as the string arguments of a
// message to OSCAddress ("play 3"), and the methods of the address space
// under "/tavrel" (oscaddress.h: "/tavrel/go", "/tavrel/cue/3/stop", ...),
// matched as OSC 1.0 address patterns. A bundle whose time tag lies ahead is
// kept and carried out when its time comes, measured on the steady clock;
// one that is late, or tagged "immediately", at once.
//
// With a reply port set, each command is answered to its sender's host
// there ("/tavrel/reply": the command, then "ok", "ignored: ..." or the
// error; for the address space the method's address, "done", "ignored" or
// "refused", and why), each cue that starts is told with "/tavrel/playing"
// (its number and description), and the feedback of OscFeedback goes there
// too. Subscribers get the feedback with or without a reply port.
//
// Datagrams from senders that AllowedHosts does not allow are dropped unread
// (logged, at most one line per ten seconds). The socket's handler only reads:
// every datagram goes whole into a RemoteInput and is decoded and carried
// out from the event loop, a few per turn, so a flood cannot take the
// operator's keys; "In:" lines are logged at most LogPerSecond a second.
// "play N" fires cue N or nothing: when a wait during its selection let
// another command select another row, it is refused (logged).
// Everything runs on the main thread.
class OscRemote : public QObject, public OscOut {
public:
    // Larger datagrams are dropped and logged.
    static constexpr int BufferSize = 16384;
    static constexpr char Separator = '\x1E';
    // Datagrams handled inside the waits of earlier ones, at most; deeper
    // ones are dropped and logged.
    static constexpr int NestingLimit = 4;
    // Datagrams read but not yet carried out, at most; more are dropped.
    static constexpr int QueueLimit = 1024;
    static constexpr int LogPerSecond = 20;
    // Bundles waiting for their time, at most, and how far ahead at most.
    static constexpr int ScheduleLimit = 256;
    static constexpr int ScheduleAheadMs = 3600 * 1000;
    // Answers to "/tavrel/state" and "/tavrel/ping", at most, in a second.
    static constexpr int AnswersPerSecond = 50;

    explicit OscRemote(RemoteTarget& target);
    ~OscRemote() override;

    struct Config {
        int sendPort = 5555;
        QString host = QStringLiteral("127.0.0.1");
        int listenPort = 4444;
        QString address = QStringLiteral("/tavrel");
        int replyPort = 0;
        HostFilter allowedHosts;
    };
    // Opens the listener and the sender; false (and logged) when the
    // listening port cannot be bound.
    bool start(const Config& config);
    void stop();
    bool listening() const;

    // Each datagram that arrives (the "OSC" label).
    std::function<void()> onActivity;
    // The "OSC message error" box; it must not block.
    std::function<void(const QString& text)> onError;

    void sendMessage(const QString& address, const QString& text) override;
    void sendMessages(const std::vector<OscOutMessage>& messages) override;
    // A cue started: told to the reply port when one is set.
    void cueStarted(int row, const QString& description);
    OscFeedback& feedback() { return feedback_; }

    // A datagram as received from `from`:`port`; `due`: a bundle kept for
    // its time tag whose time has come.
    void received(const QByteArray& datagram, const QHostAddress& from = {}, int port = 0,
                  bool due = false);
    std::size_t scheduledBundles() const { return scheduled_.size(); }
    void Parsemsg(const QString& text);
    void ProcessMsg(const QString& s);
    bool OscDone = false;

    // Reads every waiting datagram into the input queue (the socket's handler).
    void readPending();
    // The datagrams read and not yet carried out.
    std::size_t pendingInput() const { return input_.pending(); }
    long long droppedInput() const { return input_.dropped(); }

private:
    enum class Acted { Done, Ignored, Unknown };
    struct Sender {
        QHostAddress host;
        int port = 0;
    };
    struct Scheduled {
        QByteArray bundle;
        Sender from;
    };
    using SteadyTime = std::chrono::steady_clock::time_point;

    void refuse(const QHostAddress& from);
    Acted act(const QString& command);
    void handlePacket(const QByteArray& data, const Sender& from, bool due, int depth,
                      bool& legacyTaken);
    void handleMessage(const QByteArray& data, const Sender& from, bool& legacyTaken);
    void runLegacy(const OscMessage& m);
    void runCommand(const OscCommand& c, const OscMessage& m, const Sender& from);
    void answer(const Sender& to, const QByteArray& bytes);
    void replyTo(const Sender& to, const QByteArray& address, const OscOutcome& outcome);
    void schedule(const QByteArray& bundle, const Sender& from, double delayMs);
    void scheduleTimer();
    void releaseDue();
    void reply(const QString& command, const QString& result);
    void sendTo(const QHostAddress& host, int port, const QByteArray& bytes);
    QHostAddress sendHost() const;

    RemoteTarget& target_;
    Config config_;
    QUdpSocket* listener_ = nullptr;
    QUdpSocket* sender_ = nullptr;
    QHostAddress replyHost_;
    QHostAddress resolvedHost_;
    int nesting_ = 0;
    QString ignoredWhy_;
    QElapsedTimer answerSecond_;
    int answersThisSecond_ = 0;
    RefusalLog refusals_;
    LogBudget inLog_{LogPerSecond};
    OscFeedback feedback_{target_, [this](const QHostAddress& host, int port,
                                          const QByteArray& bytes) { sendTo(host, port, bytes); }};
    std::multimap<SteadyTime, Scheduled> scheduled_;
    QTimer* scheduleTimer_ = nullptr;
    // An item's tag: the sender's port, with DueFlag for a bundle whose time came.
    static constexpr int DueFlag = 1 << 16;
    RemoteInput input_{QStringLiteral("OSC"),
                       [this](const RemoteInput::Item& d) {
                           received(d.bytes, d.from, d.tag & 0xffff, (d.tag & DueFlag) != 0);
                       },
                       QueueLimit};
};
