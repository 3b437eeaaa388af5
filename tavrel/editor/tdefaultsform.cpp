// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/editor/tdefaultsform.h"

#include "common/dialogs.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/editor/namedcolours.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Shows and edits the defaults for new cues together with the OSC connection settings. CueDefaults
// carries the data both ways: fill puts it into the controls, values reads it back, and
// btnSaveClick checks it before storing it in the settings and the settings file. Each showing
// reloads the device names and the saved values, so edits left without saving do not come back.
// "Set Cues" is separate from this path and acts on the open show at once.
QLineEdit* box(const char* name, int maxLength, bool digits) {
    auto* b = new QLineEdit;
    b->setObjectName(QLatin1String(name));
    b->setMaxLength(maxLength);
    if (digits)
        b->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), b));
    return b;
}

QComboBox* list(const char* name, const QStringList& items) {
    auto* l = new QComboBox;
    l->setObjectName(QLatin1String(name));
    l->addItems(items);
    return l;
}

// The named colours; the button face only with `buttonFace`.
QComboBox* colourList(const char* name, bool buttonFace) {
    auto* l = list(name, {});
    for (const NamedColour& c : NamedColours) {
        // The text colour list leaves the button face out, so choose cannot find that value there
        // and falls back to the first entry.
        if (c.value == Colors::BtnFace && !buttonFace) continue;
        QPixmap swatch(14, 14);
        swatch.fill(Colors::toQColor(c.value));
        l->addItem(QIcon(swatch), QLatin1String(c.name), QVariant::fromValue(uint(c.value)));
    }
    return l;
}

// Looks the colour up as a uint, the type colourList stored. findData gives -1 for an unknown
// colour, which the maximum turns into row 0, so some entry is always selected.
void choose(QComboBox* l, TColor value) {
    l->setCurrentIndex(std::max(l->findData(QVariant::fromValue(uint(value))), 0));
}

} // namespace

// The controls have to exist before fill writes to them. Without a main window they are built but
// keep their starting contents.
TDefaultsForm::TDefaultsForm(TTavrelForm* main) : QDialog(main), main_(main) {
    setObjectName(QStringLiteral("DefaultsForm"));
    setWindowTitle(QStringLiteral("Defaults"));
    setModal(true);
    buildControls();
    if (main_) fill(CueDefaults::from(main_->settings()));
}

void TDefaultsForm::buildControls() {
    globalFade_ = box("FadeDur", 4, true);
    globalFade_->setToolTip(QStringLiteral("Universal fade time when Fade All clicked"));
    volume_ = box("CueVolume", 3, true);
    volume_->setToolTip(QStringLiteral("Set to less than 100 to allow headroom"));
    advWait_ = box("BumpWait", 3, true);
    advWait_->setToolTip(QStringLiteral("Time is in MilliSeconds"));
    // Hidden, yet still filled by fill and read by values, so the stored wait passes through a
    // Save unchanged. Removing the box would need another way to carry it.
    advWait_->hide();
    // The row number itself is what fill and values exchange with CueDefaults. Add new types at
    // the end, or saved numbers will select a different entry.
    cueType_ = list("CueType", {"Normal", "Background", "Independent"});
    advance_ = list("Advance", {"NO Auto Adv", "Adv at End", "Adv at Start", "Adv at Fade"});
    // One entry is there from the start because fill limits the device to count() - 1, which needs
    // at least one.
    device_ = list("cardpick", {QStringLiteral("Default")});
    textColour_ = colourList("TextColor", false);
    bgndColour_ = colourList("BgndColor", true);
    addControl_ = new QCheckBox(QStringLiteral("Add Control cue"));
    addControl_->setObjectName(QStringLiteral("AddControl"));
    addControl_->setToolTip(QStringLiteral("Auto add a Control cue to each new cue"));
    autoColor_ = new QCheckBox(QStringLiteral("Auto Color cues"));
    autoColor_->setObjectName(QStringLiteral("Autocolor"));
    autoColor_->setToolTip(QStringLiteral("Color cue same as Hint"));

    auto* g = new QGridLayout;
    const std::array<std::pair<const char*, QWidget*>, 7> rows{{{"Global Fade", globalFade_},
                                                                {"Volume %", volume_},
                                                                {"Cue Type", cueType_},
                                                                {"Cue Advance", advance_},
                                                                {"Cue Device", device_},
                                                                {"Cue Text", textColour_},
                                                                {"Cue Background", bgndColour_}}};
    int r = 0;
    // Caption and control share a row, since r advances only with the control. After seven rows r
    // is 7, so the check boxes take rows 7 and 8 and the hidden wait row 9.
    for (const auto& [caption, control] : rows) {
        g->addWidget(new QLabel(QLatin1String(caption)), r, 0);
        g->addWidget(control, r++, 1);
    }
    g->addWidget(addControl_, r++, 0, 1, 2);
    g->addWidget(autoColor_, r++, 0, 1, 2);
    g->addWidget(advWait_, r++, 1);

    oscGroup_ = new QGroupBox;
    oscGroup_->setObjectName(QStringLiteral("oscGroup"));
    // Not limited to digits, because an address needs its dots.
    sendIp_ = box("OSCHost", 16, false);
    sendPort_ = box("OSCSend", 5, true);
    listenPort_ = box("OSCListen", 5, true);
    auto* o = new QGridLayout(oscGroup_);
    o->addWidget(new QLabel(QStringLiteral("Send IP")), 0, 0);
    o->addWidget(sendIp_, 0, 1);
    o->addWidget(new QLabel(QStringLiteral("Send Port")), 1, 0);
    o->addWidget(sendPort_, 1, 1);
    o->addWidget(new QLabel(QStringLiteral("Listen Port")), 2, 0);
    o->addWidget(listenPort_, 2, 1);

    auto* setCues = new QPushButton(QStringLiteral("Set Cues "));
    setCues->setObjectName(QStringLiteral("setsound"));
    setCues->setToolTip(QStringLiteral("Set Cuelist cues to Device"));
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("btnSave"));
    // Pressing Enter in a text box presses Save.
    save->setDefault(true);
    auto* exit = new QPushButton(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("btnExit"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(setCues);
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(exit);

    auto* v = new QVBoxLayout(this);
    v->addLayout(g);
    v->addWidget(oscGroup_);
    v->addLayout(buttons);

    connect(save, &QPushButton::clicked, this, &TDefaultsForm::btnSaveClick);
    connect(exit, &QPushButton::clicked, this, &TDefaultsForm::btnExitClick);
    connect(setCues, &QPushButton::clicked, this, &TDefaultsForm::setsoundClick);
    // activated comes only from a choice by the user. Changes made in code do not send it, which
    // is why fill sets the tooltip itself.
    connect(device_, &QComboBox::activated, this, &TDefaultsForm::cardpickCloseUp);
}

// Each showing starts from the program's values and its cards.
void TDefaultsForm::showEvent(QShowEvent* e) {
    if (main_) {
        if (audio::AudioEngine* engine = main_->audioEngine()) {
            QStringList names;
            for (const audio::DeviceInfo& d : engine->devices())
                names << QString::fromStdString(d.name);
            // Device names go in before fill. With only "Default" in the list, a saved index of 2
            // would be cut to 0. Without an engine or any devices the old list stays.
            if (!names.isEmpty()) setDevices(names);
        }
        fill(CueDefaults::from(main_->settings()));
    }
    QDialog::showEvent(e);
}

// Keeps the selected row number, not the name. It is read first because clear() loses it: row 4
// with two new names becomes row 1. The names must not be empty, as the upper limit would then be
// -1.
void TDefaultsForm::setDevices(const QStringList& names) {
    const int keep = device_->currentIndex();
    device_->clear();
    device_->addItems(names);
    device_->setCurrentIndex(std::clamp(keep, 0, int(names.size()) - 1));
}

void TDefaultsForm::fill(const CueDefaults& d) {
    globalFade_->setText(d.globalFade);
    volume_->setText(d.volume);
    advWait_->setText(d.advWait);
    // Saved numbers may not fit the lists, so they are brought into range: an advance of 7 selects
    // row 3, the last one, and -1 selects row 0.
    cueType_->setCurrentIndex(std::clamp(d.cueType, 0, cueType_->count() - 1));
    advance_->setCurrentIndex(std::clamp(d.advance, 0, advance_->count() - 1));
    device_->setCurrentIndex(std::clamp(d.deviceIndex, 0, device_->count() - 1));
    device_->setToolTip(device_->currentText());
    choose(textColour_, d.textColor);
    choose(bgndColour_, d.bgndColor);
    addControl_->setChecked(d.addControl);
    autoColor_->setChecked(d.autoColor);
    sendIp_->setText(d.sendIp);
    sendPort_->setText(d.sendPort);
    listenPort_->setText(d.listenPort);
    const QString address = main_ ? main_->settings().OSCAddress : QString();
    oscGroup_->setTitle("OSC Setup for " + address);
}

// The reverse of fill. Texts are taken as typed, without any check; btnSaveClick asks problem()
// about them.
CueDefaults TDefaultsForm::values() const {
    CueDefaults d;
    d.globalFade = globalFade_->text();
    d.volume = volume_->text();
    d.advWait = advWait_->text();
    d.cueType = cueType_->currentIndex();
    d.advance = advance_->currentIndex();
    d.deviceIndex = std::max(device_->currentIndex(), 0);
    d.textColor = textColour_->currentData().toUInt();
    d.bgndColor = bgndColour_->currentData().toUInt();
    d.addControl = addControl_->isChecked();
    d.autoColor = autoColor_->isChecked();
    d.sendIp = sendIp_->text();
    d.sendPort = sendPort_->text();
    d.listenPort = listenPort_->text();
    return d;
}

void TDefaultsForm::cardpickCloseUp() {
    device_->setToolTip(device_->currentText());
}

// The OSC boxes are checked before anything changes: a port that is no
// number leaves every setting as it was.
void TDefaultsForm::btnSaveClick() {
    const CueDefaults d = values();
    if (const auto problem = d.problem()) {
        ShowMessage(QStringLiteral("Could not Save"), *problem, DialogKind::Error, Ok);
        // The dialog stays open with everything typed still in it, so the entry can be corrected.
        return;
    }
    if (main_) {
        d.save(main_->settings(), main_->iniFile());
        // Called after save, so that the main window is told only once the new values have been
        // handed over.
        main_->defaultsSaved();
    }
    accept();
}

// Every cue of the show to the chosen device; new cues take it too (kept in
// the settings file only by Save).
void TDefaultsForm::setsoundClick() {
    if (!main_ || !main_->cueShow().file().isOpen()) return;
    const int index = std::max(device_->currentIndex(), 0);
    // If the cues could not be set, the device for new cues stays as it was too.
    if (!setCardOfEveryCue(main_->cueShow(), index)) return;
    // The setting counts devices from 1 and the list from 0: the second entry, index 1, is stored
    // as 2.
    main_->settings().Device = index + 1;
    // Selects the current row again after the cues have changed; a row below 0 becomes the first,
    // one past the end the last.
    main_->selectRow(std::clamp(main_->selRow(), 0, main_->cueShow().rowCount() - 1));
}
