// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/rtmidiports.h"

#include "common/writelog.h"
#include "tavrel/timecode/timecodesources.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
    jack_set_error_function(quiet);
    jack_status_t status{};
    const QByteArray probe = (name + QStringLiteral("-midi-probe")).toUtf8();
    jack_client_t* c = jack_client_open(probe.constData(), JackNoStartServer, &status);
    jack_set_error_function(toStderr);
    if (!c) return false;
    jack_client_close(c);
    return true;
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

RtMidiPorts::RtMidiPorts(System system, const QString& name)
    : system_(system), inClient_(name + QStringLiteral("-midi-in")),
      outClient_(name + QStringLiteral("-midi-out")) {
    const bool present = system == System::Jack ? jackRunning(name) : alsaPresent();
    if (!present) return;
    try {
        in_ = std::make_unique<RtMidiIn>(api(system), inClient_.toStdString(), 1024);
        out_ = std::make_unique<RtMidiOut>(api(system), outClient_.toStdString());
        in_->setErrorCallback(logError, nullptr);
        out_->setErrorCallback(logError, nullptr);
        // Time code and system exclusive (MTC's full frame) are read;
        // active sensing is not.
        in_->ignoreTypes(false, false, true);
        in_->setCallback(&RtMidiPorts::incoming, this);
    } catch (const RtMidiError& e) {
        WriteLog("Midi: " + QString::fromStdString(e.getMessage()));
        in_.reset();
        out_.reset();
        return;
    }
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ >= 0) {
        notifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    }
}

RtMidiPorts::~RtMidiPorts() {
    close();
    in_.reset();
    out_.reset();
    delete notifier_;
    if (wake_ >= 0) ::close(wake_);
}

QStringList RtMidiPorts::inputs() {
    return names(in_.get(), {inClient_, outClient_});
}

QStringList RtMidiPorts::outputs() {
    return names(out_.get(), {inClient_, outClient_});
}

bool RtMidiPorts::openInput(const QString& name, Receiver received) {
    if (!in_ || wake_ < 0) return false;
    if (inOpen_) in_->closePort();
    received_ = std::move(received);
    inOpen_ = openByName(in_.get(), name, {inClient_, outClient_}, "in");
    return inOpen_;
}

bool RtMidiPorts::openOutput(const QString& name) {
    if (!out_) return false;
    if (outOpen_) out_->closePort();
    outOpen_ = openByName(out_.get(), name, {inClient_, outClient_}, "out");
    return outOpen_;
}

void RtMidiPorts::close() {
    if (in_ && inOpen_) in_->closePort();
    if (out_ && outOpen_) out_->closePort();
    inOpen_ = outOpen_ = false;
    received_ = nullptr;
    MidiMessage m;
    while (queue_.pop(m)) {
    }
}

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

// On RtMidi's thread: no allocation, no lock, no Qt.
void RtMidiPorts::incoming(double, std::vector<unsigned char>* bytes, void* self) {
    auto* p = static_cast<RtMidiPorts*>(self);
    if (bytes && !bytes->empty() && ((*bytes)[0] == 0xF1 || (*bytes)[0] == 0xF0))
        p->timecodeIn(*bytes);
    if (!bytes || bytes->empty() || (*bytes)[0] < 0x80 || (*bytes)[0] >= 0xF0) return;
    MidiMessage m;
    m.status = (*bytes)[0];
    if (bytes->size() > 1) m.data1 = (*bytes)[1] & 0x7F;
    if (bytes->size() > 2) m.data2 = (*bytes)[2] & 0x7F;
    if (!p->queue_.push(m)) return;
    const uint64_t one = 1;
    (void)!::write(p->wake_, &one, sizeof one);
}

void RtMidiPorts::timecodeIn(const std::vector<unsigned char>& bytes) {
    for (unsigned char b : bytes) {
        const auto e = mtc_.feed(b);
        if (!e) continue;
        timecode::InPosition pos;
        pos.source = timecode::InPosition::Mtc;
        pos.rate = e->rate;
        pos.frames = double(e->quarters) / 4;
        pos.usecs = timecode::monotonicUsecs();
        pos.jumped = e->jumped;
        timecode_.push(pos);
    }
}

void RtMidiPorts::drain() {
    uint64_t count;
    (void)!::read(wake_, &count, sizeof count);
    MidiMessage m;
    while (queue_.pop(m))
        if (received_) received_(m);
}
