// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuedefaults.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TTavrelForm;

// "Defaults": the values new cues start with, the global fade time, the OSC
// connection, and "Set Cues ", which sets the output device of every cue.
// Opened modally by "Set Cue Add Defaults"; Save keeps the values in the
// settings file and applies the advance wait and the OSC ports at once.
class TDefaultsForm : public QDialog {
    Q_OBJECT
public:
    explicit TDefaultsForm(TTavrelForm* main);

    CueDefaults values() const;
    void fill(const CueDefaults& d);
    // The device names of "Cue Device" (the audio engine's cards in order).
    void setDevices(const QStringList& names);

    void btnSaveClick();
    void btnExitClick() { accept(); }
    void setsoundClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildControls();
    void cardpickCloseUp();

    TTavrelForm* main_;
    QLineEdit* globalFade_ = nullptr;
    QLineEdit* volume_ = nullptr;
    QLineEdit* advWait_ = nullptr;
    QComboBox* cueType_ = nullptr;
    QComboBox* advance_ = nullptr;
    QComboBox* device_ = nullptr;
    QComboBox* textColour_ = nullptr;
    QComboBox* bgndColour_ = nullptr;
    QCheckBox* addControl_ = nullptr;
    QCheckBox* autoColor_ = nullptr;
    QGroupBox* oscGroup_ = nullptr;
    QLineEdit* sendIp_ = nullptr;
    QLineEdit* sendPort_ = nullptr;
    QLineEdit* listenPort_ = nullptr;
};
