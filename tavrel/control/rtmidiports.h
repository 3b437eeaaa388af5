// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/lockfreequeue.h"
#include "tavrel/control/midiports.h"
#include "tavrel/timecode/mtc.h"
#include "tavrel/timecode/timecodelink.h"

#include <QObject>
#include <memory>

class RtMidiIn;
class RtMidiOut;
class QSocketNotifier;

// MIDI ports through RtMidi on the ALSA sequencer or on a JACK server. Where
// the chosen system is missing (no sequencer device, no server running) the
// lists are empty and nothing opens. Incoming messages cross from RtMidi's
// thread through a lock-free queue and an eventfd to the main thread.
class RtMidiPorts : public QObject, public MidiPorts {
public:
    enum class System { Alsa, Jack };

    // The program's own ports appear as the clients "<name>-midi-in" and
    // "<name>-midi-out" (name: the setting JackClientName, "tavrel").
    explicit RtMidiPorts(System system, const QString& name = QStringLiteral("tavrel"));
    ~RtMidiPorts() override;

    // From the setting MidiSystem: "alsa", "jack", or "auto" (and anything
    // else): ALSA when the sequencer is there, else JACK when a server runs,
    // else ALSA (no ports). `note` says what was chosen, for the log.
    static System choose(const QString& setting, QString* note = nullptr,
                         const QString& name = QStringLiteral("tavrel"));
    static bool alsaPresent();
    // A JACK server answers a client "<name>-midi-probe".
    static bool jackRunning(const QString& name = QStringLiteral("tavrel"));

    QString inClient() const { return inClient_; }
    QString outClient() const { return outClient_; }

    System system() const { return system_; }
    bool available() const { return in_ != nullptr; }

    QStringList inputs() override;
    QStringList outputs() override;
    bool openInput(const QString& name, Receiver received) override;
    bool openOutput(const QString& name) override;
    void close() override;
    bool send(const MidiMessage& m) override;

    // MIDI time code that came in (quarter frames and full frames, read on
    // RtMidi's thread), stamped on CLOCK_MONOTONIC; main thread.
    bool pollTimecode(timecode::InPosition* p) { return timecode_.pop(*p); }

private:
    static void incoming(double stamp, std::vector<unsigned char>* bytes, void* self);
    void drain();
    void timecodeIn(const std::vector<unsigned char>& bytes);
    bool ownPort(const QString& name) const;

    System system_;
    QString inClient_, outClient_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    bool inOpen_ = false, outOpen_ = false;
    Receiver received_;
    audio::SpscQueue<MidiMessage> queue_{1024};
    timecode::MtcParser mtc_; // RtMidi's thread
    audio::SpscQueue<timecode::InPosition> timecode_{1024};
    int wake_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
