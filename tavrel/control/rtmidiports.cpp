// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/rtmidiports.h"

#include "common/writelog.h"
#include "tavrel/audio/jackrequest.h"
#include "tavrel/audio/lockfreequeue.h"
#include "tavrel/timecode/mtc.h"
#include "tavrel/timecode/timecodesources.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <sys/eventfd.h>
#include <unistd.h>

// What the input callback fills, on RtMidi's thread: no allocation, no lock,
// no Qt.
struct RtMidiPorts::Inbox {
    audio::SpscQueue<RtMidiPorts::Packet> queue{1024};
    timecode::MtcParser mtc; // MIDI time code, read where it arrives
    audio::SpscQueue<timecode::InPosition> timecode{1024};
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ~Inbox() {
        if (wake >= 0) ::close(wake);
    }
};

namespace {

RtMidi::Api api(RtMidiPorts::System s) {
    return s == RtMidiPorts::System::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

// RtMidi reports errors by exceptions and, for warnings, on stderr: both go
// to the log instead.
void logError(RtMidiError::Type type, const std::string& text, void*) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    WriteLog("Midi: " + QString::fromStdString(text));
}

// A message that is not whole (a data byte first, system exclusive without
// its end or with a status byte inside) and the real-time bytes (clock,
// start, stop) stay out; a channel message's data bytes are masked to seven
// bits.
// Quarter frames and full frames, stamped on CLOCK_MONOTONIC as they arrive.
void timecodeIn(RtMidiPorts::Inbox* box, const std::vector<unsigned char>& bytes) {
    for (unsigned char b : bytes) {
        const auto e = box->mtc.feed(b);
        if (!e) continue;
        timecode::InPosition pos;
        pos.source = timecode::InPosition::Mtc;
        pos.rate = e->rate;
        pos.frames = double(e->quarters) / 4;
        pos.usecs = timecode::monotonicUsecs();
        pos.jumped = e->jumped;
        box->timecode.push(pos);
    }
}

void incoming(double, std::vector<unsigned char>* bytes, void* inbox) {
    auto* box = static_cast<RtMidiPorts::Inbox*>(inbox);
    if (bytes && !bytes->empty() && ((*bytes)[0] == 0xF1 || (*bytes)[0] == 0xF0))
        timecodeIn(box, *bytes);
    if (!bytes || bytes->empty() || bytes->size() > MidiPorts::MaxSysex) return;
    const std::uint8_t status = (*bytes)[0];
    if (status < 0x80 || status >= 0xF8) return;
    const bool sysex = status == 0xF0;
    if (sysex && (bytes->back() != 0xF7 || std::any_of(bytes->begin() + 1, bytes->end() - 1,
                                                       [](unsigned char b) { return b > 0x7F; })))
        return;
    RtMidiPorts::Packet packet;
    packet.size = std::uint16_t(bytes->size());
    packet.bytes[0] = status;
    for (std::size_t i = 1; i < bytes->size(); ++i)
        packet.bytes[i] = sysex ? (*bytes)[i] : ((*bytes)[i] & 0x7F);
    if (!box->queue.push(packet)) return;
    const uint64_t one = 1;
    (void)!::write(box->wake, &one, sizeof one);
}

// A port of the program's own clients (their names begin the port's).
bool isOwn(const QString& name, const QStringList& own) {
    return std::any_of(own.begin(), own.end(),
                       [&](const QString& c) { return name.startsWith(c); });
}

template <typename Port> QStringList names(Port* port, const QStringList& own) {
    QStringList list;
    if (!port) return list;
    try {
        const unsigned n = port->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            const QString name = QString::fromStdString(port->getPortName(i));
            if (!name.isEmpty() && !isOwn(name, own)) list << name;
        }
    } catch (const RtMidiError& e) {
        WriteLog("Midi: " + QString::fromStdString(e.getMessage()));
    }
    return list;
}

template <typename Port>
bool openByName(Port* port, const QString& name, const QStringList& ownClients, const char* own) {
    const QStringList list = names(port, ownClients);
    const unsigned n = port->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
        if (QString::fromStdString(port->getPortName(i)) != name || !list.contains(name)) continue;
        try {
            port->openPort(i, own);
            return port->isPortOpen();
        } catch (const RtMidiError& e) {
            WriteLog("Midi: " + QString::fromStdString(e.getMessage()));
            return false;
        }
    }
    return false;
}

template <typename Port> Port* makePort(RtMidiPorts::System system, const std::string& client) {
    try {
        auto* port = new Port(api(system), client);
        port->setErrorCallback(logError, nullptr);
        return port;
    } catch (const RtMidiError& e) {
        WriteLog("Midi: " + QString::fromStdString(e.getMessage()));
        return nullptr;
    }
}

void quiet(const char*) {}

void toStderr(const char* message) {
    std::fprintf(stderr, "JACK: %s\n", message);
}

} // namespace

bool RtMidiPorts::alsaPresent() {
    return QFileInfo::exists(QStringLiteral("/dev/snd/seq"));
}

// Quiet while it asks: no server is an answer.
bool RtMidiPorts::jackRunning(const QString& name) {
    const std::string probe = (name + QStringLiteral("-midi-probe")).toStdString();
    const auto answer = audio::jackRequest<bool>([probe] {
        jack_set_error_function(quiet);
        jack_status_t status{};
        jack_client_t* c = jack_client_open(probe.c_str(), JackNoStartServer, &status);
        jack_set_error_function(toStderr);
        if (c) jack_client_close(c);
        return c != nullptr;
    });
    return answer && *answer;
}

RtMidiPorts::System RtMidiPorts::choose(const QString& setting, QString* note,
                                        const QString& name) {
    const QString s = setting.trimmed().toLower();
    System chosen = System::Alsa;
    if (s == QLatin1String("jack"))
        chosen = System::Jack;
    else if (s != QLatin1String("alsa") && !alsaPresent() && jackRunning(name))
        chosen = System::Jack;
    if (note)
        *note = QStringLiteral("Midi system: ") +
                (chosen == System::Jack ? QStringLiteral("JACK") : QStringLiteral("ALSA"));
    return chosen;
}

RtMidiPorts::RtMidiPorts(System system, const QString& name) : RtMidiPorts(QString(), name) {
    system_ = system;
}

RtMidiPorts::RtMidiPorts(const QString& setting, const QString& name)
    : setting_(setting), name_(name), inClient_(name + QStringLiteral("-midi-in")),
      outClient_(name + QStringLiteral("-midi-out")) {}

RtMidiPorts::~RtMidiPorts() {
    onNotAnswering = nullptr; // nobody to tell at the end
    close();
    dropInput();
    dropOutput();
    delete notifier_;
    delete inbox_;
}

void RtMidiPorts::markNotAnswering() {
    if (notAnswering_) return;
    notAnswering_ = true;
    if (onNotAnswering) onNotAnswering();
}

RtMidiPorts::System RtMidiPorts::system() {
    if (!system_) {
        QString note;
        system_ = choose(setting_, &note, name_);
        if (!audio::jackAnswering()) markNotAnswering();
        LogAt(1, note);
    }
    return *system_;
}

// `op` on the port; on JACK as a request that owns what it uses. A port
// whose request was not answered belongs to that request from then on.
template <typename Port, typename T, typename Fn>
std::optional<T> RtMidiPorts::onPort(Port* port, Fn op) {
    if (system() != System::Jack) return op(port);
    const auto answer = audio::jackRequest<T>([port, op] { return op(port); });
    if (!answer) markNotAnswering();
    return answer;
}

bool RtMidiPorts::makeInput() {
    if (in_) return true;
    const bool jack = system() == System::Jack;
    if (!(jack ? jackRunning(name_) : alsaPresent())) {
        if (!audio::jackAnswering()) markNotAnswering();
        return false;
    }
    if (!inbox_) inbox_ = new Inbox;
    if (inbox_->wake < 0) return false;
    const std::string client = inClient_.toStdString();
    const System s = *system_;
    Inbox* box = inbox_;
    const auto made = onPort<void, RtMidiIn*>(nullptr, [s, client, box](void*) {
        RtMidiIn* in = makePort<RtMidiIn>(s, client);
        if (in) {
            // System exclusive and time code come through (MIDI Show
            // Control, the time code readers); active sensing does not.
            in->ignoreTypes(false, false, true);
            in->setCallback(&incoming, box);
        }
        return in;
    });
    if (!made) {
        inbox_ = nullptr; // the callback may still reach it: it stays with the port
        return false;
    }
    in_.reset(*made);
    if (!in_) return false;
    if (!notifier_) {
        notifier_ = new QSocketNotifier(inbox_->wake, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    }
    return true;
}

bool RtMidiPorts::makeOutput() {
    if (out_) return true;
    const bool jack = system() == System::Jack;
    if (!(jack ? jackRunning(name_) : alsaPresent())) {
        if (!audio::jackAnswering()) markNotAnswering();
        return false;
    }
    const std::string client = outClient_.toStdString();
    const System s = *system_;
    const auto made = onPort<void, RtMidiOut*>(
        nullptr, [s, client](void*) { return makePort<RtMidiOut>(s, client); });
    if (made) out_.reset(*made);
    return out_ != nullptr;
}

// The clients are let go through a request too: closing a JACK client asks
// the server.
void RtMidiPorts::dropInput() {
    if (!in_) return;
    RtMidiIn* in = in_.release();
    if (!onPort<RtMidiIn, bool>(in, [](RtMidiIn* p) {
            delete p;
            return true;
        })) {
        delete notifier_; // the inbox stays with the client that did not answer
        notifier_ = nullptr;
        inbox_ = nullptr;
    }
    inOpen_ = false;
}

void RtMidiPorts::dropOutput() {
    if (!out_) return;
    RtMidiOut* out = out_.release();
    onPort<RtMidiOut, bool>(out, [](RtMidiOut* p) {
        delete p;
        return true;
    });
    outOpen_ = false;
}

void RtMidiPorts::abandonInput() {
    (void)in_.release();
    delete notifier_;
    notifier_ = nullptr;
    inbox_ = nullptr;
    inOpen_ = false;
}

void RtMidiPorts::abandonOutput() {
    (void)out_.release();
    outOpen_ = false;
}

QStringList RtMidiPorts::inputs() {
    if (!makeInput()) return {};
    const QStringList own{inClient_, outClient_};
    const auto list =
        onPort<RtMidiIn, QStringList>(in_.get(), [own](RtMidiIn* p) { return names(p, own); });
    if (!list) abandonInput();
    return list.value_or(QStringList());
}

QStringList RtMidiPorts::outputs() {
    if (!makeOutput()) return {};
    const QStringList own{inClient_, outClient_};
    const auto list =
        onPort<RtMidiOut, QStringList>(out_.get(), [own](RtMidiOut* p) { return names(p, own); });
    if (!list) abandonOutput();
    return list.value_or(QStringList());
}

bool RtMidiPorts::openInput(const QString& name, Receiver received) {
    if (!makeInput()) return false;
    const QStringList own{inClient_, outClient_};
    const auto opened = onPort<RtMidiIn, bool>(in_.get(), [name, own](RtMidiIn* p) {
        if (p->isPortOpen()) p->closePort();
        return openByName(p, name, own, "in");
    });
    if (!opened) abandonInput();
    inOpen_ = opened.value_or(false);
    received_ = inOpen_ ? std::move(received) : nullptr;
    return inOpen_;
}

bool RtMidiPorts::openOutput(const QString& name) {
    if (!makeOutput()) return false;
    const QStringList own{inClient_, outClient_};
    const auto opened = onPort<RtMidiOut, bool>(out_.get(), [name, own](RtMidiOut* p) {
        if (p->isPortOpen()) p->closePort();
        return openByName(p, name, own, "out");
    });
    if (!opened) abandonOutput();
    outOpen_ = opened.value_or(false);
    return outOpen_;
}

// The ports close; the clients stay for the next open (a client made and
// let go at every look for a port that went away upsets the JACK graph).
void RtMidiPorts::close() {
    if (in_ && inOpen_ && !onPort<RtMidiIn, bool>(in_.get(), [](RtMidiIn* p) {
            p->closePort();
            return true;
        }))
        abandonInput();
    if (out_ && outOpen_ && !onPort<RtMidiOut, bool>(out_.get(), [](RtMidiOut* p) {
            p->closePort();
            return true;
        }))
        abandonOutput();
    inOpen_ = outOpen_ = false;
    received_ = nullptr;
    Packet p;
    while (inbox_ && inbox_->queue.pop(p)) {
    }
}

// A JACK output takes the message into a ring buffer of its own: no request.
bool RtMidiPorts::send(const MidiMessage& m) {
    if (!out_ || !outOpen_) return false;
    const unsigned char bytes[3] = {m.status, m.data1, m.data2};
    // Program change and channel pressure carry one data byte.
    const bool twoBytes = (m.status & 0xF0) == 0xC0 || (m.status & 0xF0) == 0xD0;
    try {
        out_->sendMessage(bytes, twoBytes ? 2 : 3);
    } catch (const RtMidiError& e) {
        WriteLog("Midi: " + QString::fromStdString(e.getMessage()));
        return false;
    }
    return true;
}

bool RtMidiPorts::pollTimecode(timecode::InPosition* p) {
    return inbox_ && inbox_->timecode.pop(*p);
}

bool RtMidiPorts::sendSysex(std::span<const std::uint8_t> bytes) {
    if (!out_ || !outOpen_ || bytes.empty()) return false;
    try {
        out_->sendMessage(bytes.data(), bytes.size());
    } catch (const RtMidiError& e) {
        WriteLog("Midi: " + QString::fromStdString(e.getMessage()));
        return false;
    }
    return true;
}

void RtMidiPorts::drain() {
    if (!inbox_) return;
    uint64_t count;
    (void)!::read(inbox_->wake, &count, sizeof count);
    Packet p;
    while (inbox_->queue.pop(p))
        if (received_) received_(std::span<const std::uint8_t>(p.bytes.data(), p.size));
}
