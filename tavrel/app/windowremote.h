// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/remotetarget.h"

#include <QObject>
#include <memory>

class RtMidiPorts;
namespace timecode {
struct InPosition;
}
class MidiRemote;
class OscRemote;
class QTimer;
class QActionGroup;
class QMenu;
class TTavrelForm;

// Remote control of the main window and its device links: the MIDI ports
// and their menus, remote commands acting as the operator's controls would.
class WindowRemote : public QObject, public RemoteTarget {
public:
    explicit WindowRemote(TTavrelForm& form);
    ~WindowRemote() override;

    MidiRemote& midi() { return *midi_; }
    OscRemote& osc() { return *osc_; }
    // MIDI time code from the MIDI input.
    bool pollTimecode(timecode::InPosition* p);
    // The OSC sockets, the MIDI port menus (GetMidi; filled with the ports
    // there are each time one opens), then the chosen ports opened.
    void start();
    void stop();
    // The OSC sockets opened again on the ports and host now set.
    void restartOsc();

    bool showLoaded() const override;
    int rowCount() const override;
    int selectedRow() const override;
    void selectRow(int row) override;
    void playSelected(const QString& trigger) override;
    void pressPlay() override;
    void pressPlayFrom(const QString& source) override;
    bool goAllowed(const QString& source) override;
    void stopAll() override;
    void stopRow(int row) override;
    void pauseRowSound(int row) override;
    void rewind() override;
    void pause() override;
    void resume() override;
    void fadeAll() override;
    bool playTriggerKey(int key) override;
    void wait(int ms) override;
    bool pauseCue(int row) override;
    bool resumeCue(int row) override;
    bool fadeCue(int row) override;
    std::vector<RemotePlaying> playingCues() const override;
    QString cueDescription(int row) const override;

private:
    void buildPortMenu(QMenu* options, bool input);
    void fillPortMenu(bool input);
    void portChosen(bool input, const QString& name);
    void startOsc();
    void oscActivity();
    void oscError(const QString& text);

    TTavrelForm& form_;
    std::unique_ptr<RtMidiPorts> ports_;
    std::unique_ptr<MidiRemote> midi_;
    QMenu* portMenus_[2] = {};
    std::unique_ptr<OscRemote> osc_;
    QTimer* oscTimer_ = nullptr;
};
