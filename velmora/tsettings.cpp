// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/tsettings.h"

#include "common/numeric.h"
#include "velmora/core/strictnumber.h"
#include "velmora/core/velmoraplayer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the settings dialog in code and moves values between its controls and the player. The
// constructor lays out the controls and fills the camera and audio lists once, from the player's
// media layer; each showing then reloads the other values through loadControls(). Some controls
// call the player as soon as the user changes them, while save() collects the rest, mostly as
// plain text, into a SettingsFormValues and passes it on. The player must outlive the dialog,
// which keeps a reference to it.
TSettings::TSettings(VelmoraPlayer& player, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), player_(player) {
    setObjectName(QStringLiteral("TSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    build();
    const QStringList devices = player_.media().VideoInputs();
    for (const QString& name : devices)
        cameras->addItem("video=" + name);
    // With no camera the list is empty and the index stays -1; save() allows for that.
    cameras->setCurrentIndex(0);
    audio->addItems(player_.media().AudioOutputs());
    audio->setCurrentIndex(0);
}

void TSettings::build() {
    auto* form = new QFormLayout;
    transport = new QComboBox(this);
    // The order is relied on by loadControls() and save(): 0 is "NONE", 1 is "NET", and 2 to 10
    // are COM1 to COM9.
    transport->addItems({"Windows", "Network"});
    for (int i = 1; i <= 9; ++i)
        transport->addItem(QStringLiteral("Com%1").arg(i));
    form->addRow(QStringLiteral("Communications:"), transport);

    auto* timing = new QGroupBox(QStringLiteral("Timing"), this);
    auto* timingRow = new QHBoxLayout(timing);
    media = new QRadioButton(QStringLiteral("Media"), timing);
    internalTimer = new QRadioButton(QStringLiteral("Internal Timer"), timing);
    interval = new QLineEdit(timing);
    timingRow->addWidget(media);
    timingRow->addWidget(internalTimer);
    timingRow->addWidget(new QLabel(QStringLiteral("Interval"), timing));
    timingRow->addWidget(interval);
    form->addRow(timing);

    auto* size = new QGroupBox(QStringLiteral("Picture Size"), this);
    auto* sizeRow = new QHBoxLayout(size);
    auto* sizeGroup = new QButtonGroup(this);
    const char* sizeNames[] = {"As Is", "Stretch", "4 by 3", "16 by 9"};
    for (int i = 0; i < 4; ++i) {
        sizeButtons[i] = new QRadioButton(QLatin1String(sizeNames[i]), size);
        // The button's id is its PictureSize value, so the order of sizeNames must match that
        // enum.
        sizeGroup->addButton(sizeButtons[i], i);
        sizeRow->addWidget(sizeButtons[i]);
    }
    // Sent for a click but not for setChecked(), so loadControls() can set the buttons without
    // calling the player back. The same holds for clicked and activated below.
    connect(sizeGroup, &QButtonGroup::idClicked, this,
            [this](int id) { player_.setPictureSize(PictureSize(id)); });
    form->addRow(size);

    hostIp = new QLineEdit(this);
    form->addRow(QStringLiteral("Host IP:"), hostIp);
    port = new QLineEdit(this);
    port->setMaxLength(4);
    form->addRow(QStringLiteral("Port:"), port);
    autoConnect = new QCheckBox(QStringLiteral("AutoConnect"), this);
    connect(autoConnect, &QCheckBox::clicked, this,
            [this](bool on) { player_.setAutoConnect(on); });
    form->addRow(autoConnect);

    remote = new QCheckBox(QStringLiteral("Remote from Tavrel"), this);
    whichLabel = new QLabel(QStringLiteral("#"), this);
    which = new QComboBox(this);
    which->addItems({"1", "2", "3", "4"});
    auto* remoteRow = new QHBoxLayout;
    remoteRow->addWidget(remote);
    remoteRow->addWidget(whichLabel);
    remoteRow->addWidget(which);
    form->addRow(remoteRow);
    // The number only matters with remote control on, so its label and list come and go with the
    // box; loadControls() sets the same state.
    connect(remote, &QCheckBox::clicked, this, [this](bool on) {
        player_.setNetRemote(on);
        whichLabel->setVisible(on);
        which->setVisible(on);
    });
    connect(which, &QComboBox::activated, this, [this](int index) { player_.setWhich(index); });

    audio = new QComboBox(this);
    connect(audio, &QComboBox::activated, this, [this] { player_.setAudio(audio->currentText()); });
    form->addRow(QStringLiteral("Audio Output:"), audio);
    playDelay = new QLineEdit(this);
    form->addRow(QStringLiteral("Play Delay:"), playDelay);
    sameSize = new QCheckBox(QStringLiteral("Resize to Last"), this);
    sameSize->setToolTip(QStringLiteral("Same size or Full screen"));
    sendExcept = new QCheckBox(QStringLiteral("Send Exceptions"), this);
    sendExcept->setToolTip(QStringLiteral("Send exceptions to Tavrel"));
    form->addRow(sameSize);
    form->addRow(sendExcept);

    darkness = new QLineEdit(this);
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    // The arrows only edit the text; the player gets the new value with Save.
    connect(up, &QToolButton::clicked, this, [this] { stepDarkness(0.1); });
    connect(down, &QToolButton::clicked, this, [this] { stepDarkness(-0.1); });
    auto* darkRow = new QHBoxLayout;
    darkRow->addWidget(darkness);
    darkRow->addWidget(up);
    darkRow->addWidget(down);
    form->addRow(QStringLiteral("Background darkness:"), darkRow);
    vignette = new QLineEdit(this);
    vignette->setMaxLength(4);
    vignette->setToolTip(QStringLiteral("0 to 1.57"));
    form->addRow(QStringLiteral("Vignette Level:"), vignette);
    cameras = new QComboBox(this);
    form->addRow(QStringLiteral("Cameras:"), cameras);

    auto* saveButton = new QPushButton(QStringLiteral("Save"), this);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    connect(saveButton, &QPushButton::clicked, this, &TSettings::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    auto* top = new QVBoxLayout(this);
    // The form was created without a parent; adding it here gives it one.
    top->addLayout(form);
    top->addLayout(buttons);
}

void TSettings::showEvent(QShowEvent* event) {
    // Runs before the base class, so the window appears already filled. Edits left unsaved at the
    // last closing are overwritten here, except the camera choice, which loadControls() does not
    // touch.
    loadControls();
    QDialog::showEvent(event);
}

void TSettings::loadControls() {
    const VelmoraSettings& s = player_.settings();
    // Stays 0 for any text that is neither "NET" nor "COM" followed by a digit. "COM3" gives 3 + 1
    // = 4, the entry "Com3"; the size test keeps a bare "COM" from being read past its end.
    int index = 0; // "NONE"
    if (s.ComPort == QLatin1String("NET"))
        index = 1;
    else if (s.ComPort.startsWith(QLatin1String("COM")) && s.ComPort.size() > 3 &&
             s.ComPort[3].isDigit())
        index = s.ComPort[3].digitValue() + 1;
    transport->setCurrentIndex(std::clamp(index, 0, transport->count() - 1));
    (s.TimePosition ? internalTimer : media)->setChecked(true);
    interval->setText(QString::number(s.TimerInterval));
    // pictureSize() is used as an array index, so it must lie between 0 and 3.
    sizeButtons[int(s.pictureSize())]->setChecked(true);
    hostIp->setText(s.NetAddr);
    port->setText(QString::number(s.NetPort));
    autoConnect->setChecked(s.AutoConnect);
    remote->setChecked(s.NetRemote);
    whichLabel->setVisible(s.NetRemote);
    which->setVisible(s.NetRemote);
    // A stored number outside the list is pulled to its nearest end: 7 selects the last entry,
    // "4".
    which->setCurrentIndex(std::clamp(s.Which, 0, 3));
    const int audioIndex = audio->findText(s.Audio);
    // If the stored output is not in the list, the current selection stays.
    if (audioIndex >= 0) audio->setCurrentIndex(audioIndex);
    playDelay->setText(QString::number(s.DelayInterval));
    sameSize->setChecked(s.SameSize);
    sendExcept->setChecked(s.SendExcept);
    // Shows the brightness the player reports, not a field of the settings; "0" stands in when no
    // text can be made of it.
    darkness->setText(FormatGeneral(player_.pictureBrightness(), 4).value_or(QStringLiteral("0")));
    vignette->setText(s.Vignette);
}

void TSettings::stepDarkness(double by) {
    // Text that is not a number counts as 0, so the up arrow then gives 0.1. No limits are applied
    // here; "0.5" steps to "0.6" or "0.4".
    double value = 0;
    try {
        value = StrToFloat(darkness->text());
    } catch (const ConversionError&) {
    }
    darkness->setText(FormatGeneral(value + by, 4).value_or(QStringLiteral("0")));
}

void TSettings::save() {
    // Only hides the dialog, so the controls can still be read below; the window is gone before
    // the player starts saving.
    accept();
    SettingsFormValues v;
    const int t = transport->currentIndex();
    // The reverse of loadControls(): index 4 gives "COM3".
    v.transport = t == 0   ? QStringLiteral("NONE")
                  : t == 1 ? QStringLiteral("NET")
                           : QStringLiteral("COM%1").arg(t - 1);
    v.internalTimer = internalTimer->isChecked();
    // The number fields go over as typed; nothing is parsed or checked here. Picture size, audio
    // output and the remote settings are absent because their controls have already told the
    // player.
    v.interval = interval->text();
    v.autoConnect = autoConnect->isChecked();
    v.sendExcept = sendExcept->isChecked();
    v.sameSize = sameSize->isChecked();
    v.playDelay = playDelay->text();
    v.hostIp = hostIp->text();
    v.port = port->text();
    v.vignette = vignette->text();
    v.darkness = darkness->text();
    // An empty camera list has index -1, which is passed as 0.
    v.camera = std::max(0, cameras->currentIndex());
    player_.SaveSettings(v);
}
