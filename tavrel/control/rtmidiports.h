// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/midiports.h"
#include "tavrel/timecode/timecodelink.h"

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class RtMidiIn;
class RtMidiOut;
class QSocketNotifier;

// MIDI ports through RtMidi on the ALSA sequencer or on a JACK server. Where
// the chosen system is missing (no sequencer device, no server running) the
// lists are empty and nothing opens. Incoming messages cross from RtMidi's
// thread through a lock-free queue and an eventfd to the main thread.
//
// A client is made only once it is needed (the ports of its direction
// listed or one opened), then kept until the end. On JACK every
// call that reaches the server is a time-limited JackRequest; a client whose
// request the server did not answer in time is left to that request and
// never touched again, and the call fails (notAnswering() then holds).
class RtMidiPorts : public QObject, public MidiPorts {
public:
    enum class System { Alsa, Jack };

    // The program's own ports appear as the clients "<name>-midi-in" and
    // "<name>-midi-out" (name: the setting JackClientName, "tavrel").
    explicit RtMidiPorts(System system, const QString& name = QStringLiteral("tavrel"));
    // The system the setting MidiSystem names (see choose()), chosen when a
    // port is first listed or opened; the choice is logged then.
    RtMidiPorts(const QString& setting, const QString& name);
    ~RtMidiPorts() override;

    // From the setting MidiSystem: "alsa", "jack", or "auto" (and anything
    // else): ALSA when the sequencer is there, else JACK when a server runs,
    // else ALSA (no ports). `note` says what was chosen, for the log.
    static System choose(const QString& setting, QString* note = nullptr,
                         const QString& name = QStringLiteral("tavrel"));
    static bool alsaPresent();
    // A JACK server answers a client "<name>-midi-probe" (in time).
    static bool jackRunning(const QString& name = QStringLiteral("tavrel"));

    QString inClient() const { return inClient_; }
    QString outClient() const { return outClient_; }

    System system();
    // True once a JACK request of these ports was not answered in time;
    // onNotAnswering runs when it turns true.
    bool notAnswering() const { return notAnswering_; }
    std::function<void()> onNotAnswering;

    QStringList inputs() override;
    QStringList outputs() override;
    bool openInput(const QString& name, Receiver received) override;
    bool openOutput(const QString& name) override;
    void close() override;
    bool send(const MidiMessage& m) override;
    bool sendSysex(std::span<const std::uint8_t> bytes) override;

    // MIDI time code that came in (quarter frames and full frames, read on
    // RtMidi's thread), stamped on CLOCK_MONOTONIC; main thread.
    bool pollTimecode(timecode::InPosition* p);

    // One whole message as it crosses from RtMidi's thread.
    struct Packet {
        std::array<std::uint8_t, MaxSysex> bytes;
        std::uint16_t size;
    };
    struct Inbox;

private:
    template <typename Port, typename T, typename Fn> std::optional<T> onPort(Port* port, Fn op);
    bool makeInput();
    bool makeOutput();
    void dropInput();
    void dropOutput();
    void abandonInput();
    void abandonOutput();
    void drain();
    void markNotAnswering();

    QString setting_, name_;
    std::optional<System> system_;
    QString inClient_, outClient_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    bool inOpen_ = false, outOpen_ = false;
    bool notAnswering_ = false;
    Receiver received_;
    Inbox* inbox_ = nullptr; // the input callback's; left with an input that did not answer
    QSocketNotifier* notifier_ = nullptr;
};
