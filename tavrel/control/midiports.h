// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    bool operator==(const MidiMessage&) const = default;
};

// The MIDI ports the program can reach, named by the product names that the
// port menus show.
//
// Contract:
// - inputs()/outputs() list only ports that exist now, in device order;
//   with no MIDI system at all both are empty (never an exception).
// - openInput()/openOutput() open the port of that name, closing the one
//   open before in that direction; false when it is not there or fails.
// - Each complete incoming message reaches `received` on the main thread,
//   one call per message, in arrival order: channel messages, system
//   exclusive (F0 to F7, at most MaxSysex bytes; longer ones are dropped)
//   and system common (time code quarter frames). Active sensing and the
//   other real-time bytes are filtered out before.
// - send() hands one short message, sendSysex() one system exclusive
//   message, to the open output and does not block; false when no output is
//   open.
// - close() closes both directions; nothing is received after it returns.
class MidiPorts {
public:
    static constexpr std::size_t MaxSysex = 256;
    using Receiver = std::function<void(std::span<const std::uint8_t> message)>;
    virtual ~MidiPorts() = default;
    virtual QStringList inputs() = 0;
    virtual QStringList outputs() = 0;
    virtual bool openInput(const QString& name, Receiver received) = 0;
    virtual bool openOutput(const QString& name) = 0;
    virtual void close() = 0;
    virtual bool send(const MidiMessage& m) = 0;
    virtual bool sendSysex(std::span<const std::uint8_t> bytes) = 0;
};

// Ports in memory, for tests: the test lists the ports, feeds input and
// reads what was sent.
class MemoryMidiPorts : public MidiPorts {
public:
    QStringList inputNames;
    QStringList outputNames;
    std::vector<MidiMessage> sent;
    std::vector<std::vector<std::uint8_t>> sentSysex;

    QStringList inputs() override { return inputNames; }
    QStringList outputs() override { return outputNames; }
    bool openInput(const QString& name, Receiver received) override;
    bool openOutput(const QString& name) override;
    void close() override;
    bool send(const MidiMessage& m) override;
    bool sendSysex(std::span<const std::uint8_t> bytes) override;

    QString openIn() const { return openIn_; }
    QString openOut() const { return openOut_; }
    // A message arrives at the open input (dropped when none is open).
    void receive(const MidiMessage& m);
    void receiveBytes(std::vector<std::uint8_t> bytes);

private:
    QString openIn_, openOut_;
    Receiver received_;
};
