// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's remote control and device links: MIDI in and out with
// the port menus. Remote commands act through the same calls as the
// operator's controls.
#include "common/writelog.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/app/windowremote.h"
#include "tavrel/control/midiremote.h"
#include "tavrel/control/oscremote.h"
#include "tavrel/control/rtmidiports.h"
#include "tavrel/playback/playbackengine.h"

#include "common/dialogs.h"
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

// The MIDI system is chosen, and a client made, only once a port is listed
// or opened: no client while no port is chosen.
WindowRemote::WindowRemote(TTavrelForm& form) : form_(form) {
    // The port object comes first because the MidiRemote below is built on it, and the
    // not-answering callback is set before any port is opened, so a failing JACK server is
    // reported from the first attempt.
    ports_ =
        std::make_unique<RtMidiPorts>(form.settings_.MidiSystem, form.settings_.JackClientName);
    ports_->onNotAnswering = [] {
        const QString text = QStringLiteral(
            "The JACK server is not answering: MIDI ports on it stay closed until the "
            "program is started again.");
        LogAt(1, "Midi: " + text);
        ShowNotice(QStringLiteral("Sound output not answering"), text, DialogKind::Warning);
    };
    midi_ = std::make_unique<MidiRemote>(*ports_, *this);
    const Settings& s = form.settings_;
    // A setting outside the MIDI channel range is brought to its nearest end for this object: 0
    // becomes 1 and 20 becomes 16. The stored setting is left as it was.
    midi_->channel = std::clamp(s.MidiChannel, 1, 16);
    midi_->cueBanks = s.MidiCueBanks;
    midi_->noteFeedback = s.MidiFeedback;
    midi_->mscDevice = s.MSCDeviceID;
    midi_->mscFormat = s.mscCommandFormat();
    // Only the port names are handed over here; start() opens them with OpenDevs.
    midi_->setPorts(form.settings_.MidiInPort, form.settings_.MidiOutPort);
    osc_ = std::make_unique<OscRemote>(*this);
}

WindowRemote::~WindowRemote() {
    // stopRemote() may already have called stop(), so closing the devices and the sockets has to
    // bear a second call.
    stop();
}

// Call this once for each object: a second call would add another pair of port menus and another
// OSC timer.
void WindowRemote::start() {
    startOsc();
    QMenu* options = nullptr;
    // The menu is found by its exact caption, ampersand included. If the caption changes, the port
    // menus are left out, though the ports are still opened below.
    for (QAction* a : form_.menuBar()->actions())
        if (a->menu() && a->text() == QLatin1String("&Options")) options = a->menu();
    if (options) {
        options->addSeparator();
        buildPortMenu(options, true);
        buildPortMenu(options, false);
    }
    midi_->OpenDevs();
    // The settings take back the names that midi_ holds after the opening, so they follow the
    // ports in use rather than the ones asked for.
    form_.settings_.MidiInPort = midi_->inPort();
    form_.settings_.MidiOutPort = midi_->outPort();
}

// Closes the links but keeps both objects, because the playback engine was given plain pointers to
// them in remoteLinks().
void WindowRemote::stop() {
    midi_->CloseDevs();
    osc_->stop();
}

void WindowRemote::startOsc() {
    oscTimer_ = new QTimer(this);
    oscTimer_->setSingleShot(true);
    oscTimer_->setInterval(2500);
    connect(oscTimer_, &QTimer::timeout, this, [this] { form_.oscFlag_->setEnabled(false); });
    // Both callbacks are in place before restartOsc() opens the sockets, so an error raised during
    // the opening is shown too.
    osc_->onActivity = [this] { oscActivity(); };
    osc_->onError = [this](const QString& text) { oscError(text); };
    restartOsc();
}

// The sockets (re)opened on the ports and host of the settings.
void WindowRemote::restartOsc() {
    const Settings& s = form_.settings_;
    OscRemote::Config c;
    c.sendPort = s.OSCSend;
    c.host = s.OSCHost;
    c.listenPort = s.OSCListen;
    c.address = s.OSCAddress;
    c.replyPort = s.OSCReply;
    c.allowedHosts = HostFilter(s.AllowedHosts);
    osc_->start(c);
}

void WindowRemote::oscActivity() {
    form_.oscFlag_->setEnabled(true);
    // Starting a running timer begins its 2500 ms again, so the indicator goes out only after a
    // quiet spell: messages at 0 and 2000 ms keep it lit until 4500 ms.
    oscTimer_->start();
}

// A notice: the operator keeps the play key while a remote sender errs.
void WindowRemote::oscError(const QString& text) {
    ShowNotice(QStringLiteral("OSC message error"), text);
}

void WindowRemote::buildPortMenu(QMenu* options, bool input) {
    QMenu* menu = options->addMenu(input ? QStringLiteral("Set Midi Input Port")
                                         : QStringLiteral("Set Midi Output Port"));
    menu->setObjectName(input ? QStringLiteral("midiInMenu") : QStringLiteral("midiOutMenu"));
    portMenus_[input ? 0 : 1] = menu;
    // The ports are listed each time the menu opens, not when it is built, so a device connected
    // later appears and no MIDI client is needed before then.
    connect(menu, &QMenu::aboutToShow, this, [this, input] { fillPortMenu(input); });
}

// "None" first, then every port there is now; the chosen one checked.
void WindowRemote::fillPortMenu(bool input) {
    QMenu* menu = portMenus_[input ? 0 : 1];
    menu->clear();
    // clear() deletes the actions the menu owns but not the action groups, which are separate
    // children; without this loop each opening would leave one more behind.
    for (QActionGroup* old : menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        delete old;
    auto* group = new QActionGroup(menu);
    QStringList names{QStringLiteral("None")};
    names += input ? ports_->inputs() : ports_->outputs();
    const QString chosen = input ? midi_->inPort() : midi_->outPort();
    for (const QString& name : names) {
        QAction* a = menu->addAction(name);
        a->setCheckable(true);
        // If the chosen port is no longer present, no name matches and nothing is checked.
        a->setChecked(name == chosen);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, input, name] { portChosen(input, name); });
    }
}

void WindowRemote::portChosen(bool input, const QString& name) {
    if (input)
        midi_->chooseInput(name);
    else
        midi_->chooseOutput(name);
    // The click has already checked the item, but midi_ decides which port is really held.
    // Settings and checks are both taken from its answer, so a choice that did not take loses its
    // check again.
    form_.settings_.MidiInPort = midi_->inPort();
    form_.settings_.MidiOutPort = midi_->outPort();
    QMenu* menu = portMenus_[input ? 0 : 1];
    const QString now = input ? midi_->inPort() : midi_->outPort();
    for (QAction* a : menu->actions())
        a->setChecked(a->text() == now);
}

bool WindowRemote::showLoaded() const {
    // Without an audio engine startPlayback() makes no playback engine, and remote control then
    // sees no show even when one is open.
    return form_.show_.showLoaded() && form_.playback_;
}

int WindowRemote::rowCount() const {
    return form_.show_.rowCount();
}

int WindowRemote::selectedRow() const {
    return form_.selRow_;
}

void WindowRemote::selectRow(int row) {
    // This is the selection that goes to gridSelect, not the quiet one that only prepares. The
    // form ignores a row outside the show.
    form_.selectRow(row);
}

void WindowRemote::playSelected(const QString& trigger) {
    if (form_.playback_) form_.playback_->playKey(trigger);
}

void WindowRemote::pressPlay() {
    pressPlayFrom(QStringLiteral("OSC"));
}

void WindowRemote::pressPlayFrom(const QString& source) {
    // The source is set just for this one press. Clearing it afterwards keeps the name from
    // sticking to the operator's next GO when this press fired nothing.
    if (form_.playback_) form_.playback_->nextGoSource = source;
    form_.playSelected();
    if (form_.playback_) form_.playback_->nextGoSource.reset();
}

bool WindowRemote::goAllowed(const QString& source) {
    // Remote GOs are measured by the window's own guard, so they share its protection time; a
    // refusal is logged with its reason.
    return form_.goAdmitted(source);
}

void WindowRemote::stopAll() {
    if (form_.playback_) form_.playback_->btnStopAllClick();
}

void WindowRemote::stopRow(int row) {
    if (form_.playback_) form_.playback_->StopPlay(row);
}

void WindowRemote::pauseRowSound(int row) {
    audio::AudioEngine* engine = form_.hooks_->audioEngine();
    // Pauses the row's mixer in the audio engine directly, without going through the playback
    // engine's pauseCue.
    if (engine && form_.playback_ && row < form_.playback_->rowCount())
        engine->pause(form_.playback_->rowAudio(row).CueMixer);
}

void WindowRemote::rewind() {
    if (form_.playback_) form_.playback_->DoRewind();
}

void WindowRemote::pause() {
    if (form_.playback_) form_.playback_->btnPauseClick();
}

void WindowRemote::resume() {
    if (form_.playback_) form_.playback_->btnNotClick();
}

void WindowRemote::fadeAll() {
    if (form_.playback_) form_.playback_->FadeAllClick();
}

bool WindowRemote::playTriggerKey(int key) {
    // Key 0 is refused, and the highest usable key is TriggerKeys - 1. A negative entry in
    // TriggerRow means that no cue is on the key. True means the key was passed on, not that its
    // cue played.
    if (!form_.playback_ || key < 1 || key >= PlaybackEngine::TriggerKeys) return false;
    if (form_.playback_->TriggerRow()[size_t(key)] < 0) return false;
    form_.playback_->PlayFkey(key);
    return true;
}

void WindowRemote::wait(int ms) {
    form_.timers_.wait(ms);
}

bool WindowRemote::pauseCue(int row) {
    // The row is checked before the engine sees it: with 10 rows, 9 is passed on and 10 gives
    // false. resumeCue and fadeCue keep the same rule.
    return form_.playback_ && row >= 0 && row < form_.playback_->rowCount() &&
           form_.playback_->pauseCue(row);
}

bool WindowRemote::resumeCue(int row) {
    return form_.playback_ && row >= 0 && row < form_.playback_->rowCount() &&
           form_.playback_->resumeCue(row);
}

bool WindowRemote::fadeCue(int row) {
    return form_.playback_ && row >= 0 && row < form_.playback_->rowCount() &&
           form_.playback_->fadeCue(row);
}

std::vector<RemotePlaying> WindowRemote::playingCues() const {
    std::vector<RemotePlaying> out;
    // Cues of every kind are passed on, failed ones included, unlike the time marks in
    // showPlaying(). With no playback engine the list is empty.
    if (form_.playback_)
        for (const PlayingCue& c : form_.playback_->playingCues())
            out.push_back({c.row, c.elapsed, c.remaining(), c.state == PlayingCue::State::Paused});
    return out;
}

QString WindowRemote::cueDescription(int row) const {
    const auto& rows = form_.show_.listRows();
    return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].description : QString();
}

bool WindowRemote::pollTimecode(timecode::InPosition* p) {
    return ports_ && ports_->pollTimecode(p);
}

void TTavrelForm::remoteLinks(PlaybackLinks& links) {
    // Whichever of remoteLinks() and startRemote() runs first makes the object and the other
    // reuses it. It must not be replaced later, since the links point into it.
    if (!remote_) remote_ = std::make_unique<WindowRemote>(*this);
    links.midi = &remote_->midi();
    links.osc = &remote_->osc();
}

void TTavrelForm::remoteCueStarted(int row) {
    if (remote_ && row >= 0 && row < show_.rowCount()) {
        remote_->osc().cueStarted(row, show_.listRows()[size_t(row)].description);
        remote_->midi().cueStarted(row);
    }
}

void TTavrelForm::remotePlaying(const std::vector<PlayingCue>& cues) {
    if (!remote_) return;
    std::vector<int> rows;
    rows.reserve(cues.size());
    for (const PlayingCue& c : cues)
        rows.push_back(c.row);
    // An empty list is sent as well, which is how the MIDI side learns that nothing plays any
    // more.
    remote_->midi().playingNow(rows);
}

void TTavrelForm::startRemote() {
    // Still needed when there is no sound, as startPlayback() then returns before remoteLinks() is
    // reached.
    if (!remote_) remote_ = std::make_unique<WindowRemote>(*this);
    remote_->start();
}

void TTavrelForm::stopRemote() {
    if (remote_) remote_->stop();
}

// The defaults dialog saved: the advance wait, the OSC sockets and the menu's
// check items follow at once.
void TTavrelForm::defaultsSaved() {
    applyPlaybackOptions();
    if (remote_) remote_->restartOsc();
    // The items are found by exact caption. setChecked() does not emit triggered, so handlers on
    // that signal are not run by this update.
    for (QAction* a : menuBar()->findChildren<QAction*>()) {
        if (a->text() == QLatin1String("Add Control cue")) a->setChecked(settings_.AddControl);
        if (a->text() == QLatin1String("Auto Color cues")) a->setChecked(settings_.Autocolor);
    }
}
