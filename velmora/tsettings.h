// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class VelmoraPlayer;

// The settings window: shows the run-time settings when it opens; picture
// size, "AutoConnect", "Remote from Tavrel", "#" and "Audio Output:" act at
// once; "Save" closes it and hands the rest to the player's Save; "Close"
// closes it without saving.
class TSettings : public QDialog {
    Q_OBJECT
public:
    TSettings(VelmoraPlayer& player, QWidget* parent = nullptr);

    QComboBox* transport = nullptr;
    QRadioButton* media = nullptr;
    QRadioButton* internalTimer = nullptr;
    QLineEdit* interval = nullptr;
    QRadioButton* sizeButtons[4] = {}; // "As Is", "Stretch", "4 by 3", "16 by 9"
    QLineEdit* hostIp = nullptr;
    QLineEdit* port = nullptr;
    QCheckBox* autoConnect = nullptr;
    QCheckBox* remote = nullptr;
    QLabel* whichLabel = nullptr;
    QComboBox* which = nullptr;
    QComboBox* audio = nullptr;
    QLineEdit* playDelay = nullptr;
    QCheckBox* sameSize = nullptr;
    QCheckBox* sendExcept = nullptr;
    QLineEdit* darkness = nullptr;
    QLineEdit* vignette = nullptr;
    QComboBox* cameras = nullptr;

    // Loads the controls from the run-time settings (done on every showing).
    void loadControls();
    // "Save": closes and saves.
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void stepDarkness(double by);

    VelmoraPlayer& player_;
};
