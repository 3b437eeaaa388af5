// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/editor/tcuefileform.h"

#include "common/delay.h"
#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/pathcase.h"
#include "common/writelog.h"
#include "tavrel/app/screenplacement.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/editor/ledmeter.h"
#include "tavrel/editor/namedcolours.h"
#include "tavrel/playback/editoraudition.h"
#include "tavrel/playback/filekinds.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Runs the cue editor window: a cue travels between the controls and an EditorValues, and CueSave
// checks and writes it. setValues() or fillFromRow() fills the controls, then open() shows the
// window and FormActivate() settles values, panels and focus; saveCue() reads the controls, hands
// them to the core and fills them again with the outcome. filling_ marks changes made by code, so
// that they are not taken for the operator's edits. changed_, plotChanged_ and movePending_ decide
// what is asked on leaving, and the window closes only once exitAllowed_ is set or the main window
// is closing.
int toInt(const QString& text) {
    return ParseInt(text.trimmed()).value_or(0);
}

QString boxStyle(TColor text, TColor back) {
    return QStringLiteral("color: %1; background-color: %2;")
        .arg(Colors::toQColor(text).name(), Colors::toQColor(back).name());
}

} // namespace

Tcuefileform::Tcuefileform(TTavrelForm* main) : QWidget(main), main_(main) {
    setObjectName(QStringLiteral("cuefileform"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(editorCaption(mode_));
    setAcceptDrops(true);
    // The controls come first: connectRules() uses their pointers, and its findChildren() calls
    // reach only boxes that exist by then.
    buildControls();
    connectRules();
    connectAudition();
    connectMoves();
    if (main_) main_->setEditor(this);
}

// A network player's lamp: lime while it is connected, red once it has gone
// (grey until it has been seen either way).
void Tcuefileform::setNetLamp(int player, bool connected) {
    // Players count from 1 and lamps from 0, so player 1 is netLamps_[0]; any other number is
    // dropped before it is used as an index.
    if (player < 1 || player > 4) return;
    netLamps_[size_t(player - 1)]->setStyleSheet(
        QStringLiteral("background-color: %1; border-radius: 6px;")
            .arg(connected ? QStringLiteral("lime") : QStringLiteral("red")));
}

// Takes back the pointer given in the constructor, so that the main window is not left with a
// destroyed editor.
Tcuefileform::~Tcuefileform() {
    if (main_) main_->setEditor(nullptr);
}

// The core is made on first use and kept, while the record context is fetched anew at every call.
// Go through core() each time instead of keeping the reference, or a save may work with an old
// context.
CueSave& Tcuefileform::core() {
    if (!core_) {
        core_ = std::make_unique<CueSave>(main_->cueShow(), main_->settings());
        // Asked only when a cue is routed mono.
        core_->fileChannels = [](const QString& path) {
            audio::Error error{};
            const auto decoder =
                audio::AudioEngine::openFile(path.toStdString(), 0, audio::DefaultMixRate, &error);
            // A file that no decoder opens counts as 0 channels.
            return decoder ? decoder->channels() : 0;
        };
    }
    core_->context = main_->recordContext();
    return *core_;
}

void Tcuefileform::setCueFault(bool fault) {
    main_->setCueFault(fault);
}

// Edits are told from filling by the choice of signal: textEdited, clicked and activated come only
// from the operator, never from setText(), setChecked() or setCurrentIndex(). Sliders offer only
// valueChanged, which code triggers too, so their handler has to test filling_.
void Tcuefileform::connectRules() {
    connect(call_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // setText() moves the cursor to the end, so its place is put back for typing in the middle
        // of the text. It does not emit textEdited, so this handler does not call itself.
        const int pos = call_->cursorPosition();
        call_->setText(t.toUpper());
        call_->setCursorPosition(pos);
    });
    for (QLineEdit* box : findChildren<QLineEdit*>())
        if (box != cueNumber_) // a typed number is a move, not a change of the cue
            connect(box, &QLineEdit::textEdited, this, &Tcuefileform::markChanged);
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::clicked, this, &Tcuefileform::markChanged);
    for (QSlider* s : findChildren<QSlider*>())
        connect(s, &QSlider::valueChanged, this, [this] {
            if (!filling_) markChanged();
        });
    for (int i = 0; i < 4; ++i) {
        connect(levels_[size_t(i)], &QSlider::valueChanged, this, [this, i](int value) {
            // With curve 1 the label counts down from the top: a slider at 100 reads 0 and one at
            // 80 reads -20. Only the label differs; the slider and the cue keep 80.
            const bool log = main_ && main_->settings().VolumeCurve == 1;
            levelValues_[size_t(i)]->setText(QString::number(log ? value - 100 : value));
            QCheckBox* link = i < 2 ? startLinked_ : endLinked_;
            if (link->isChecked() && !filling_) {
                const bool was = filling_;
                filling_ = true;
                // i ^ 1 is the other side of the pair: 0 with 1, 2 with 3. With filling_ set, the
                // partner updates its own label but does not set this slider in return, nor mark
                // the cue a second time.
                levels_[size_t(i ^ 1)]->setValue(value);
                filling_ = was;
            }
        });
    }
    connect(file_, &QLineEdit::editingFinished, this, &Tcuefileform::Edit2ExitTest);
    // Follows typing only. Text put in by code does not come through here, which is why
    // fillFromRow() and FormActivate() set lastFileText themselves; saveCue() hands it to the
    // core.
    connect(file_, &QLineEdit::textEdited, this, [this](const QString& t) { lastFileText = t; });
    connect(btnBrowse_, &QPushButton::clicked, this, &Tcuefileform::browseForFile);
    connect(type_, &QComboBox::activated, this, &Tcuefileform::typeChosen);
    connect(action_, &QComboBox::activated, this, &Tcuefileform::actionChosen);
    connect(advance_, &QComboBox::activated, this, &Tcuefileform::advanceChosen);
    connect(cueKey_, &QComboBox::activated, this, [this](int index) {
        if (index > 0) {
            // A cue key goes with type 2. The type is found by its code, because offerTypes() may
            // leave types out and shift the indexes, and typeChosen() is called by hand because
            // setCurrentIndex() does not emit activated.
            type_->setCurrentIndex(type_->findData(2));
            typeChosen();
        }
        markChanged();
    });
    connect(loop_, &QCheckBox::toggled, this, &Tcuefileform::loopChanged);
    connect(outTime_, &QLineEdit::textChanged, this, &Tcuefileform::outTimeChanged);
    connect(monoSwitch_, &QPushButton::toggled, this, [this](bool mono) { setStereo(!mono); });
    // The first box excludes the others and any other box excludes the first, while the others may
    // be on together. The two handlers cannot chase each other, since both act only when a box
    // goes on.
    connect(stereoBoxes_[0], &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            for (size_t i = 1; i < stereoBoxes_.size(); ++i)
                stereoBoxes_[i]->setChecked(false);
    });
    for (size_t i = 1; i < stereoBoxes_.size(); ++i)
        connect(stereoBoxes_[i], &QCheckBox::toggled, this, [this](bool on) {
            if (on) stereoBoxes_[0]->setChecked(false);
        });
    // At most one power box is on. None is allowed as well, which an exclusive button group would
    // not permit once a box had been checked.
    for (size_t i = 0; i < powerBoxes_.size(); ++i)
        connect(powerBoxes_[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (!on) return;
            for (size_t j = 0; j < powerBoxes_.size(); ++j)
                if (j != i) powerBoxes_[j]->setChecked(false);
        });
    // The button gives its place to the list. A choice swaps them back in chooseTextColour();
    // after a list closed without a choice, FormActivate() does so at the next opening.
    connect(btnTextColour_, &QPushButton::clicked, this, [this] {
        btnTextColour_->hide();
        textColour_->show();
        textColour_->showPopup();
    });
    connect(btnBackColour_, &QPushButton::clicked, this, [this] {
        btnBackColour_->hide();
        backColour_->show();
        backColour_->showPopup();
    });
    connect(textColour_, &QComboBox::activated, this, &Tcuefileform::chooseTextColour);
    connect(backColour_, &QComboBox::activated, this, &Tcuefileform::chooseBackgroundColour);
    connect(btnSave_, &QPushButton::clicked, this, [this] { SaveClicked(); });
    connect(btnSaveAdd_, &QPushButton::clicked, this, &Tcuefileform::saveAndAdd);
    connect(btnExit_, &QPushButton::clicked, this, &Tcuefileform::btnExitClick);
    connect(btnDelete_, &QPushButton::clicked, this, [this] {
        // Cleared first, so that a value left from an earlier deletion cannot close the editor
        // when this one is called off.
        cueDeleted = false;
        main_->btnDeleteClick();
        if (cueDeleted) btnExitClick();
    });
    connect(btnStartStop_, &QPushButton::clicked, this, &Tcuefileform::openPlot);
    // Alt+A, D, E, S and T are the buttons' own mnemonics; Escape is
    // keyPressEvent's.
}

void Tcuefileform::setDevices(const QStringList& names) {
    for (QComboBox* list : {cardPick_, monoCardPick_}) {
        // The choice is kept by position, not by name: with the third card chosen (index 2) and
        // two names in the new list, the second (index 1) is selected.
        const int keep = list->currentIndex();
        list->clear();
        list->addItems(names);
        list->setCurrentIndex(std::clamp(keep, 0, int(names.size()) - 1));
    }
}

// Scheme 2 paints both boxes in fixed colours but leaves the cue's own colour values alone, so
// values() still returns them. For other schemes the empty style takes away what an earlier call
// or a colour choice had set.
void Tcuefileform::applyScheme(int scheme) {
    scheme_ = scheme;
    const TColor text = scheme == 2 ? TColor(0xF0FBFF) : textColourValue_;
    const TColor back = scheme == 2 ? Colors::Black : backColourValue_;
    const QString style = scheme == 2 ? boxStyle(text, back) : QString();
    call_->setStyleSheet(style);
    description_->setStyleSheet(style);
}

// Reads the controls as they stand, with times and positions still as text. The type goes by its
// code, but action, advance and trigger key go by list index, so putting those lists in another
// order changes the meaning of the numbers.
EditorValues Tcuefileform::values() const {
    EditorValues v;
    v.call = call_->text();
    v.description = description_->text();
    v.file = file_->text();
    v.type = type_->currentData().toInt();
    for (int i = 0; i < 4; ++i) {
        const int value = levels_[size_t(i)]->value();
        (i == 0 ? v.levelL : i == 1 ? v.levelR : i == 2 ? v.level2L : v.level2R) = value;
    }
    v.mixTime = mixTime_->text();
    v.outTime = outTime_->text();
    v.fadeTime = fadeAtEnd_->text();
    v.autoFade = autoFade_->isChecked();
    v.loop = loop_->isChecked();
    v.autoPlay = autoPlay_->isChecked();
    v.xfade = xfade_->isChecked();
    v.action = action_->currentIndex();
    v.advance = advance_->currentIndex();
    v.triggerKey = cueKey_->currentIndex();
    v.timeLine = triggerTime_->isChecked();
    v.timeCue = timeCue_->text();
    v.timeSpot = timeSpot_->text();
    for (size_t i = 0; i < eq_.size(); ++i)
        v.eq[i] = eq_[i]->value();
    v.reverbMix = reverbMix_->value();
    v.reverbTime = reverbTime_->value();
    v.stereo = !monoSwitch_->isChecked();
    for (size_t i = 0; i < stereoBoxes_.size(); ++i)
        v.stereoBoxes[i] = stereoBoxes_[i]->isChecked();
    for (size_t i = 0; i < monoBoxes_.size(); ++i)
        v.monoBoxes[i] = monoBoxes_[i]->isChecked();
    // The card comes from the list of the side in use, stereo or mono. A list without a selection
    // gives -1, which is taken as card 0.
    v.card = std::max((v.stereo ? cardPick_ : monoCardPick_)->currentIndex(), 0);
    v.powerDevice = powerDevice_->text();
    // Actions count from 1: the first box gives 1, the second 2. With no box on, powerAction keeps
    // its initial value.
    for (size_t i = 0; i < powerBoxes_.size(); ++i)
        if (powerBoxes_[i]->isChecked()) v.powerAction = int(i) + 1;
    for (size_t i = 0; i < netPorts_.size(); ++i)
        v.netPorts[i] = netPorts_[i]->isChecked();
    v.videoX = position_[0]->text();
    v.videoY = position_[1]->text();
    v.videoW = position_[2]->text();
    v.videoH = position_[3]->text();
    v.startTime = startTime_->text();
    v.stopTime = stopTime_->text();
    v.textColor = textColourValue_;
    v.bgndColor = backColourValue_;
    v.cueNumber = cueNumber_->text();
    v.runTime = runTime_->text();
    return v;
}

void Tcuefileform::setValues(const EditorValues& v) {
    // The old state is kept and put back, here as in offerTypes(), so that the nested call does
    // not end the filling half way through.
    const bool was = filling_;
    filling_ = true;
    call_->setText(v.call);
    description_->setText(v.description);
    file_->setText(v.file);
    offerTypes(v.type);
    const int levels[] = {v.levelL, v.levelR, v.level2L, v.level2R};
    for (int i = 0; i < 4; ++i)
        levels_[size_t(i)]->setValue(levels[i]);
    mixTime_->setText(v.mixTime);
    outTime_->setText(v.outTime);
    fadeAtEnd_->setText(v.fadeTime);
    // The loop box goes before the fade box: switching it on runs loopChanged(), which clears
    // autoFade_, and the line after then sets what the cue really holds.
    loop_->setChecked(v.loop);
    autoFade_->setChecked(v.autoFade);
    autoPlay_->setChecked(v.autoPlay);
    xfade_->setChecked(v.xfade);
    action_->setCurrentIndex(std::clamp(v.action, 0, action_->count() - 1));
    advance_->setCurrentIndex(std::clamp(v.advance, 0, advance_->count() - 1));
    cueKey_->setCurrentIndex(std::clamp(v.triggerKey, 0, cueKey_->count() - 1));
    (v.timeLine ? triggerTime_ : triggerPlay_)->setChecked(true);
    timeCue_->setText(v.timeCue);
    timeSpot_->setText(v.timeSpot);
    for (size_t i = 0; i < eq_.size(); ++i)
        eq_[i]->setValue(v.eq[i]);
    reverbMix_->setValue(v.reverbMix);
    reverbTime_->setValue(v.reverbTime);
    monoSwitch_->setChecked(!v.stereo);
    // Called outright, because the switch emits toggled only when its state changes and the panels
    // must be right in either case.
    setStereo(v.stereo);
    // The exclusion rules run here too: if the values hold the first box and a later one, the
    // later one switches the first off again.
    for (size_t i = 0; i < stereoBoxes_.size(); ++i)
        stereoBoxes_[i]->setChecked(v.stereoBoxes[i]);
    for (size_t i = 0; i < monoBoxes_.size(); ++i)
        monoBoxes_[i]->setChecked(v.monoBoxes[i]);
    loadDevices();
    for (QComboBox* list : {cardPick_, monoCardPick_})
        list->setCurrentIndex(std::clamp(v.card, 0, list->count() - 1));
    powerDevice_->setText(v.powerDevice);
    for (size_t i = 0; i < powerBoxes_.size(); ++i)
        powerBoxes_[i]->setChecked(v.powerAction == int(i) + 1);
    for (size_t i = 0; i < netPorts_.size(); ++i)
        netPorts_[i]->setChecked(v.netPorts[i]);
    const QString position[] = {v.videoX, v.videoY, v.videoW, v.videoH};
    for (size_t i = 0; i < position_.size(); ++i)
        position_[i]->setText(position[i]);
    startTime_->setText(v.startTime);
    stopTime_->setText(v.stopTime);
    textColourValue_ = v.textColor;
    backColourValue_ = v.bgndColor;
    // Comes after the two colour values, since applyScheme() reads them.
    applyScheme(scheme_);
    cueNumber_->setText(v.cueNumber);
    runTime_->setText(shownRunTime(v));
    filling_ = was;
}

void Tcuefileform::fillFromRow(int row) {
    const Show& show = main_->cueShow();
    // A row outside the list leaves the controls, lastFileText and record_ as they were.
    if (row < 0 || row >= show.data().rowCount()) return;
    EditorValues v = valuesFromRow(show.data().row(row), show.listRows()[size_t(row)].description);
    // Rows count from 0, cue numbers from 1: row 4 is shown as cue 5.
    v.cueNumber = QString::number(row + 1);
    setValues(v);
    lastFileText = v.file;
    // This is the record that saveCue() overwrites in Edit mode, whatever row is selected in the
    // main window by then.
    record_ = row;
}

void Tcuefileform::setLinked(bool start, bool end) {
    startLinked_->setChecked(start);
    endLinked_->setChecked(end);
}

void Tcuefileform::setMode(EditorMode mode) {
    mode_ = mode;
    setWindowTitle(editorCaption(mode));
}

// Shown over the main window, centred on it; it may not be left but by Exit.
void Tcuefileform::open() {
    // Must be cleared before the window shows: from here on closeEvent() turns a close away and a
    // loss of focus brings the editor back, until leave() or leaveWithoutSaving() sets it.
    exitAllowed_ = false;
    leftWithExit_ = false;
    resetMove();
    main_->setEditorOpen(true);
    place();
    show();
    raise();
    activateWindow();
    FormActivate();
    // The panels of this cue are shown now; a window grows to what its
    // panels ask for on the way but never shrinks by itself, so it is sized
    // once their layouts are made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    place();
}

// Sized to its panels, over the middle of the main window and wholly on its
// screen, title bar included (the window manager frames it as it frames the
// main window).
void Tcuefileform::place() {
    // Reverb and Position / Size take the same place: as tall as each other,
    // the editor keeps one height for sound and video cues.
    const int right =
        std::max(reverbGroup_->sizeHint().height(), positionGroup_->sizeHint().height());
    reverbGroup_->setMinimumHeight(right);
    positionGroup_->setMinimumHeight(right);
    // Makes the layout take in the new minimum heights now, so that adjustSize() does not work
    // with the old ones.
    layout()->activate();
    adjustSize();
    const QRect owner = main_->frameGeometry();
    const QRect inner = main_->geometry();
    // The main window's own frame is the measure: a client area that begins 30 pixels below its
    // frame gives a top margin of 30. fitInside() gets the rectangle with these margins and
    // setGeometry() the one without them.
    const QMargins frame(inner.left() - owner.left(), inner.top() - owner.top(),
                         owner.right() - inner.right(), owner.bottom() - inner.bottom());
    QRect placed = rect();
    placed.moveCenter(owner.center());
    setGeometry(
        fitInside(placed.marginsAdded(frame), ownerScreenArea(main_)).marginsRemoved(frame));
}

// "Midi Output" is offered with a MIDI output port, the lighting cue with the
// lighting server's port; a cue that already has such a type keeps it.
void Tcuefileform::offerTypes(int type) {
    const Settings& s = main_->settings();
    // Both an empty port name and "none" in any spelling of upper and lower case mean that there
    // is no output.
    const bool midi = s.MidiOutPort.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0 &&
                      !s.MidiOutPort.isEmpty();
    const bool lighting = s.LightPort > 0;
    const bool was = filling_;
    filling_ = true;
    type_->clear();
    for (const CueTypeName& t : cueTypeNames())
        if ((t.code != 6 || midi || type == 6) && (t.code != 7 || lighting || type == 7))
            type_->addItem(QLatin1String(t.name), t.code);
    // A code that is not in the list gives -1 from findData(), and the first type is selected
    // instead.
    type_->setCurrentIndex(std::max(type_->findData(type), 0));
    filling_ = was;
}

void Tcuefileform::FormActivate() {
    // Starts from what the controls hold, so they must be filled before open(). The core's check
    // and the run time work on this copy, which setValues() then writes back.
    EditorValues v = values();
    // The selected cue's time belongs to an edit, not to a new cue.
    v.runTime = mode_ == EditorMode::Edit ? main_->shownCueTime() : QString();
    // Only the part before the first semicolon counts: "sounds/" has no file name after its last
    // slash and is a folder, "sounds/rain.wav" is not.
    flags_.folder = !v.file.isEmpty() && QFileInfo(v.file.section(';', 0, 0)).fileName().isEmpty();
    const EditorFocus focus = core().Edit2Test(v, flags_);
    if (isVideoType(v.type)) {
        // The clip's own length: the main window's time label tells where
        // a video cue starts, not how long it runs.
        const QString unknown = QStringLiteral("99999");
        // The text passed as unknown serves as a marker: when it comes back, the length was not
        // found and the box stays empty instead of showing 99999.
        v.runTime = core().videoRunTime(v.file.section(';', 0, 0).trimmed(), unknown);
        if (v.runTime == unknown) v.runTime.clear();
    }
    setValues(v);
    lastFileText = v.file;
    btnSame_->setEnabled(toInt(cueNumber_->text()) > 1);
    const bool sound = IsSound(v.file.toLower());
    btnStartStop_->setVisible(sound);
    startTime_->setVisible(sound);
    stopTime_->setVisible(sound);
    if (main_->settings().Logging > 1) WriteLog(QStringLiteral("EditActive set true"));
    showTypePanels(v.type, false);
    showSpeakers(main_->recordContext().speakerCount); // the card's, from the start
    if (focus != EditorFocus::None)
        focusOn(focus);
    else
        (call_->text().isEmpty() ? description_ : call_)->setFocus();
    textColour_->hide();
    backColour_->hide();
    btnTextColour_->show();
    btnBackColour_->show();
    btnBackColour_->setEnabled(scheme_ != 2);
    // Cleared at the end, so that nothing done while setting up the window counts as the
    // operator's change.
    changed_ = false;
    btnSave_->setEnabled(true);
    btnSaveAdd_->setEnabled(true);
}

// The panels and labels for a type: audio types show the equaliser and the
// reverb, video types the position and size; Network Video takes the place
// of the power options.
void Tcuefileform::showTypePanels(int type, bool typeChanged) {
    const bool video = isVideoType(type);
    powerGroup_->setEnabled(type < 2);
    // Without a device name a power action has nothing to act on, so a box left on must not reach
    // the cue through values().
    if (powerDevice_->text().isEmpty())
        for (QCheckBox* b : powerBoxes_)
            b->setChecked(false);
    networkGroup_->setVisible(type == 8);
    powerGroup_->setVisible(type != 8);
    eqGroup_->setEnabled(!video);
    reverbGroup_->setVisible(!video);
    positionGroup_->setVisible(video);
    xfade_->setVisible(video);
    if (video) {
        // Only a type the operator has just chosen starts at full level; a cue being opened keeps
        // the levels it was saved with.
        if (typeChanged) {
            levels_[2]->setValue(100);
            levels_[3]->setValue(100);
        }
        levels_[2]->setStyleSheet(QStringLiteral("QSlider::handle { background: purple; }"));
        levels_[3]->setStyleSheet(QStringLiteral("QSlider::handle { background: #BA75FF; }"));
        levels_[2]->setToolTip(QStringLiteral("Video brightness level"));
        levels_[3]->setToolTip(QStringLiteral("Video Sound level"));
        // For video the second pair holds two separate things, brightness and sound, so moving one
        // must not drag the other along.
        endLinked_->setChecked(false);
        fileLabel_->setText(QStringLiteral("Video file name or Cue #"));
    } else {
        for (int i : {2, 3}) {
            levels_[size_t(i)]->setStyleSheet(QString());
            levels_[size_t(i)]->setToolTip(QString());
        }
        // Equal levels switch the link on, but unequal ones do not switch it off: it then stays as
        // it was.
        if (levels_[2]->value() == levels_[3]->value()) endLinked_->setChecked(true);
        // The start pair likewise: a balanced cue stays balanced when one
        // side is moved.
        if (levels_[0]->value() == levels_[1]->value()) startLinked_->setChecked(true);
        fileLabel_->setText(QStringLiteral("Sound file name or Cue #"));
    }
    // The labels from here on replace the general one set above, so they have to come after it.
    if (type == 6) fileLabel_->setText(QStringLiteral("MIDI Command:"));
    // The two forms of a MIDI command, shown where it is typed.
    file_->setPlaceholderText(type == 6 ? QStringLiteral("91.3C.7F  or  MSC GO 5") : QString());
    file_->setToolTip(
        type == 6 ? QStringLiteral("A short message: 91.3C.7F (note on, channel 1), C1.5 "
                                   "(program 5).\nMIDI Show Control: MSC GO 5, MSC LOAD 12.5 "
                                   "DEVICE 1 FORMAT 10, MSC STOP, MSC ALL_OFF.")
                  : QString());
    if (type == 9) fileLabel_->setText(QStringLiteral("OSC Command:"));
    if (type == 7) fileLabel_->setText(QStringLiteral("Tavrel Lighting Command:"));
    if (type == timecode::TimecodeType)
        fileLabel_->setText(QStringLiteral("Timecode (ltc mtc, 24 25 29.97df 30, hh:mm:ss:ff):"));
    // An action cue opens the action list and closes the start levels and the outputs; any other
    // cue has it the other way round. For type 6 the action list stays closed in both cases.
    action_->setEnabled(flags_.actionCue && type != 6);
    for (int i : {0, 1})
        levels_[size_t(i)]->setEnabled(!flags_.actionCue);
    outputGroup_->setEnabled(!flags_.actionCue);
}

void Tcuefileform::typeChosen() {
    // Also called from code, as by the cue key; while the window is hidden it changes neither
    // flags nor panels.
    if (!isVisible()) return;
    const int type = type_->currentData().toInt();
    // Has to be settled before showTypePanels(), which enables the action list, levels and outputs
    // by this flag.
    if (type > 2) flags_.actionCue = false;
    flags_.video = isVideoType(type);
    // Types 0 and 1 are the ones with power options, the same limit by which showTypePanels()
    // enables the group, so any other type drops the device and its action.
    if (type > 1) {
        powerDevice_->clear();
        for (QCheckBox* b : powerBoxes_)
            b->setChecked(false);
    }
    showTypePanels(type, true);
    markChanged();
}

void Tcuefileform::focusOn(EditorFocus focus) {
    switch (focus) {
    case EditorFocus::File:
        file_->setFocus();
        break;
    case EditorFocus::TimeCue:
        timeCue_->setFocus();
        break;
    // The fade time meant here is mixTime_, the box advanceChosen() also asks for, not fadeAtEnd_.
    case EditorFocus::FadeTime:
        mixTime_->setFocus();
        break;
    case EditorFocus::None:
        break;
    }
}

// A conflict is only reported: the chosen action stays selected and the cue is marked as changed.
// For action 5 the cue number is tested before the type, so "rain.wav" gets the file name message
// whatever its type, and "12" passes with type 2, 4 or 5.
void Tcuefileform::actionChosen() {
    const int action = action_->currentIndex();
    const bool number = IsNumeric(file_->text());
    const int type = type_->currentData().toInt();
    auto conflict = [this](const QString& title, const QString& text) {
        ShowMessage(title, text, DialogKind::Error, Cancel);
        file_->setFocus();
    };
    if (action == 5 && !number)
        conflict(QStringLiteral("File Name conflict"),
                 QStringLiteral("Wait for End only works with a Cue #."));
    else if (action == 5 && type != 2 && type != 4 && type != 5)
        conflict(QStringLiteral("Cue type conflict"),
                 QStringLiteral("Only Independent or Video cues can wait."));
    else if (action == 1 && !number)
        conflict(QStringLiteral("File Name conflict"),
                 QStringLiteral("Pause only works with a Cue #."));
    else if (action == 3 && !number)
        conflict(QStringLiteral("File Name conflict"),
                 QStringLiteral("Fade only works with a Cue #."));
    markChanged();
}

void Tcuefileform::advanceChosen() {
    const int type = type_->currentData().toInt();
    // toInt() makes 0 of an empty or unreadable time, so such a box gets the message as well. The
    // advance choice itself stays.
    if (advance_->currentIndex() == 1 && (type == 3 || isVideoType(type)) &&
        toInt(mixTime_->text()) < 1) {
        ShowMessage(QStringLiteral("Fade Time needed"),
                    QStringLiteral("Cannot advance if Fade Time is 0."), DialogKind::Error, Cancel);
        mixTime_->setFocus();
    }
    markChanged();
}

void Tcuefileform::loopChanged() {
    const bool loop = loop_->isChecked();
    // Disabling the box would not be enough, since values() reads a disabled box like any other.
    if (loop) autoFade_->setChecked(false);
    autoFade_->setEnabled(!loop);
    fadeAtEnd_->setVisible(!loop);
    fadeAtEndLabel_->setVisible(!loop);
}

void Tcuefileform::outTimeChanged() {
    // textChanged also comes from setValues(), where the cue's own fade settings must not be
    // overruled.
    if (filling_) return;
    const auto out = ParseInt(outTime_->text());
    if (!out) return;
    // The fade at the end is raised to the out time but never lowered: with 2 there, an out time
    // of 5 makes it 5, and going back to 3 leaves it at 5. It follows each keystroke, so typing 12
    // passes through 1.
    if (toInt(fadeAtEnd_->text()) < *out) fadeAtEnd_->setText(QString::number(*out));
    // A file text that is a number refers to a cue, and such a cue does not get its automatic fade
    // switched on here.
    if (*out > 0 && !IsNumeric(file_->text())) autoFade_->setChecked(true);
}

void Tcuefileform::setStereo(bool stereo) {
    monoSwitch_->setText(stereo ? QStringLiteral("Stereo") : QStringLiteral("Mono"));
    stereoPanel_->setVisible(stereo);
    monoPanel_->setVisible(!stereo);
}

void Tcuefileform::chooseTextColour() {
    const TColor c = textColour_->currentData().toUInt();
    textColour_->hide();
    btnTextColour_->show();
    // Compared after toRgb(), so that the colours count and not the way their values are written.
    // A refused text colour leaves the old one in place and the cue unmarked.
    if (Colors::toRgb(c) == Colors::toRgb(backColourValue_)) {
        ShowMessage(QStringLiteral("Invisible Setting"),
                    QStringLiteral("Text color selected is the same as the Background."),
                    DialogKind::Error, Cancel);
        return;
    }
    textColourValue_ = c;
    call_->setStyleSheet(boxStyle(textColourValue_, backColourValue_));
    description_->setStyleSheet(call_->styleSheet());
    markChanged();
}

void Tcuefileform::chooseBackgroundColour() {
    const TColor c = backColour_->currentData().toUInt();
    backColour_->hide();
    btnBackColour_->show();
    if (Colors::toRgb(c) == Colors::toRgb(textColourValue_)) {
        ShowMessage(QStringLiteral("Invisible Setting"),
                    QStringLiteral("Background color selected is the same as the Text."),
                    DialogKind::Error, Cancel);
        // Unlike a refused text colour, a refused background is not ignored: it becomes the button
        // face, and the cue is marked as changed.
        backColourValue_ = Colors::BtnFace;
    } else {
        backColourValue_ = c;
    }
    call_->setStyleSheet(boxStyle(textColourValue_, backColourValue_));
    description_->setStyleSheet(call_->styleSheet());
    markChanged();
}

// Returns true only when the cue was written. The editor may then be closed already, since it
// exits by itself unless checkRunning() or testing_ holds it, so callers test isVisible() before
// going on.
bool Tcuefileform::SaveClicked() {
    if (!saveCue()) return false;
    raise();
    if (!main_->checkRunning() && !testing_) btnExitClick();
    return true;
}

bool Tcuefileform::saveCue() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EditorValues v = values();
    // An edit writes the record it shows; an insert goes in at the selection.
    const int row = mode_ == EditorMode::Edit && record_ >= 0 ? record_ : main_->selRow();
    const CueSave::Outcome out = core().save(v, flags_, mode_, row, lastFileText);
    QApplication::restoreOverrideCursor();
    setCueFault(out.fault);
    // Done for a refused save too: the controls show the values as the core left them, and the
    // focus goes to the box it named.
    setValues(v);
    setWindowTitle(editorCaption(mode_));
    focusOn(out.focus);
    if (!out.written) return false;
    changed_ = false;
    plotChanged_ = false;
    addedCue = false;
    // From now on the editor belongs to the row just written, so another save in Edit mode goes to
    // the same record.
    record_ = out.row;
    main_->cueSaved(out.row);
    return true;
}

void Tcuefileform::saveAndAdd() {
    // A refused save ends here with the cue still on show. After a good one the editor may have
    // closed itself, so open() shows it again once AddCue() has run.
    if (!SaveClicked()) return;
    Delay(0, 500);
    main_->AddCue();
    open();
}

void Tcuefileform::leave(bool escape) {
    main_->stopAllCues();
    raise();
    Delay(0, 50);
    meterTimer_->stop();
    // moveCue() runs only after a Yes. If it returns false, leaving goes on with the question
    // about unsaved changes.
    if (movePending_ &&
        ShowMessage(QStringLiteral("Unsaved Movement"),
                    QStringLiteral("You entered a change to this cue's position. Would you like "
                                   "to move it before Exiting?"),
                    DialogKind::Confirmation, Yes | No) == Yes &&
        moveCue(true))
        return; // the move has closed the editor
    if (changed_ || plotChanged_) {
        // Only Escape offers Cancel, which keeps the editor open with its changes. After No an
        // Escape goes on to leaveWithoutSaving(), an Exit to the checks below.
        const DialogButton answer = ShowMessage(
            QStringLiteral("Unsaved Changes"),
            QStringLiteral("Changes were made to this cue. Would you like to Save them before "
                           "Exiting?"),
            DialogKind::Confirmation, escape ? Yes | No | Cancel : Yes | No);
        if (answer == Cancel) return;
        if (answer == Yes) {
            changed_ = false;
            if (!SaveClicked()) return;
            if (!isVisible()) return; // the save left already
        }
    }
    if (escape) {
        leaveWithoutSaving();
        return;
    }
    if (main_->cueShow().file().count() == 0) {
        ShowMessage(QStringLiteral("Unable to Exit"),
                    QStringLiteral("Please put at least one cue in the list."), DialogKind::Error,
                    Ok);
        return;
    }
    // Must be set before close(), which closeEvent() would otherwise ignore. leftWithExit_ tells
    // this way out from an Escape.
    exitAllowed_ = true;
    leftWithExit_ = true;
    btnTextColour_->show();
    btnBackColour_->show();
    description_->clear();
    close();
}

// Escape leaves without saving when the file has a cue; a series of dropped
// files ends there.
void Tcuefileform::leaveWithoutSaving() {
    // With no cue in the file the editor simply stays open, without the message that leave() shows
    // for Exit.
    if (main_->cueShow().file().count() == 0) return;
    main_->stopAllCues();
    changed_ = false;
    exitAllowed_ = true;
    leftWithExit_ = false;
    close();
}

void Tcuefileform::escapePressed() {
    // The questions are only for work that would be lost; with nothing pending Escape closes at
    // once.
    if (changed_ || plotChanged_ || movePending_)
        leave(true);
    else
        leaveWithoutSaving();
}

// Only an Escape that no control took: one that closes an open drop-down
// list stays with the list.
void Tcuefileform::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        escapePressed();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool Tcuefileform::event(QEvent* e) {
    // Put off to the event loop: by then a message box that took the focus is the active modal
    // widget, and refuseFocusLoss() lets it keep it.
    if (e->type() == QEvent::WindowDeactivate && isVisible() && !exitAllowed_)
        QTimer::singleShot(0, this, &Tcuefileform::refuseFocusLoss);
    return QWidget::event(e);
}

// While no exit is allowed the editor stays in front.
void Tcuefileform::refuseFocusLoss() {
    // The conditions are tested again, because the editor may have been closed between the event
    // and this call.
    if (!isVisible() || exitAllowed_ || QApplication::activeModalWidget()) return;
    raise();
    activateWindow();
}

void Tcuefileform::closeEvent(QCloseEvent* e) {
    // The operator leaves through Exit or a save; a program that is closing
    // (SIGTERM, the main window closed) takes the editor with it.
    if (!exitAllowed_ && !main_->isClosing()) {
        e->ignore();
        return;
    }
    if (main_->settings().Logging > 1) WriteLog(QStringLiteral("EditActive false at Close"));
    e->accept();
    addedCue = false;
    droppedFile = false;
    testing_ = false; // the next opening starts without a test
    meterTimer_->stop();
    plotChanged_ = false; // the next cue starts unchanged
    // Comes last, so that the main window finds the flags reset and the meter timer stopped if it
    // opens the editor again from here.
    main_->editorClosed();
}
