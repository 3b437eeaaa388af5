// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuesave.h"
#include "tavrel/show/editorvalues.h"

#include <QWidget>
#include <array>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class EditorAudition;
class LedMeter;
class TTavrelForm;

// The cue editor: a borderless window over the main window in which one cue
// is composed. The main window's Add, Insert and Edit fill it and show it; it
// writes the cue with Save or Save/Add and may be left only through Exit,
// which needs at least one cue in the file, or by moving the cue. The work without widgets is
// CueSave's; this window shows EditorValues and reads them back.
class Tcuefileform : public QWidget {
    Q_OBJECT
public:
    explicit Tcuefileform(TTavrelForm* main);
    ~Tcuefileform() override;
    // The main window is going: the editor no longer calls it (it goes with
    // the main window's other children once only a QWidget is left of it).
    void mainWindowGoes() { main_ = nullptr; }

    EditorValues values() const;
    void setValues(const EditorValues& v);
    // The status lamp of network player 1..4.
    void setNetLamp(int player, bool connected);
    // The row's values, as selecting it puts them here. An edit saves to
    // the record it was filled from, whatever is selected since.
    void fillFromRow(int row);
    int editedRow() const { return record_; }

    // The "Linked" boxes of the start and end sliders.
    void setLinked(bool start, bool end);
    EditorMode mode() const { return mode_; }
    void setMode(EditorMode mode);
    // Opens the window (the editor is marked open).
    void open();
    void place();
    bool exitAllowed() const { return exitAllowed_; }
    // How the last opening ended: true when left through Exit.
    bool leftWithExit() const { return leftWithExit_; }
    // The file box as last entered; a dropped file being added.
    QString lastFileText;
    bool droppedFile = false;
    bool addedCue = false;
    bool cueDeleted = false;

    // The operator's actions.
    // Saves and leaves (unless a cue check runs); saveCue() only saves.
    bool SaveClicked();
    bool saveCue();
    void saveAndAdd();
    void btnExitClick() { leave(false); }
    void leaveWithoutSaving();
    // Escape: an unchanged cue is left without saving; changes are asked
    // about as Exit asks, with Cancel to stay.
    void escapePressed();
    void Edit2ExitTest();
    void browseForFile();
    void dropFiles(const QStringList& paths);
    void typeChosen();
    void actionChosen();
    void advanceChosen();
    void loopChanged();
    void outTimeChanged();
    void setStereo(bool stereo);
    void chooseTextColour();
    void chooseBackgroundColour();
    // Activation: the panels for the type, the labels, the focus.
    void FormActivate();
    // "Start/Stop": the waveform plot of the cue's sound file, which sets the
    // start and stop times and the loop (tcuefileform_plot.cpp).
    void openPlot();
    // The plot changed the times or the loop since the last save.
    bool plotChanged() const { return plotChanged_; }

    // The device names of both device lists.
    void setDevices(const QStringList& names);
    void applyScheme(int scheme); // 0 Light, 1 Dark, 2 Black

    // The audition, its meters, the live controls, the device lists and
    // "Same" (tcuefileform_audition.cpp).
    void btnTestClick();
    void btnStopClick();
    void meterTick();
    void SameClick();
    void cardChosen(int index);
    bool testing() const { return testing_; }
    LedMeter* meter(int i) const { return meters_[size_t(i)]; }
    // Moving the cue up, down or to the number typed into "Cue #"
    // (tcuefileform_moves.cpp).
    void CueUpClick() { moveCue(true); }
    void CueDnClick() { moveCue(false); }
    bool movePending() const { return movePending_; }

    // Controls by the names the operator's manual uses (tests reach them).
    QLineEdit* callBox() const { return call_; }
    QLineEdit* descriptionBox() const { return description_; }
    QLineEdit* fileBox() const { return file_; }
    QComboBox* typeList() const { return type_; }
    QSlider* levelSlider(int i) const { return levels_[size_t(i)]; }
    QLineEdit* fadeTimeBox() const { return mixTime_; }
    QComboBox* advanceList() const { return advance_; }
    QPushButton* saveButton() const { return btnSave_; }
    QPushButton* exitButton() const { return btnExit_; }
    QGroupBox* reverbGroup() const { return reverbGroup_; }
    QGroupBox* positionGroup() const { return positionGroup_; }
    QGroupBox* powerGroup() const { return powerGroup_; }
    QGroupBox* networkGroup() const { return networkGroup_; }
    QLabel* fileLabel() const { return fileLabel_; }
    QPushButton* startStopButton() const { return btnStartStop_; }
    QLineEdit* startTimeBox() const { return startTime_; }
    QLineEdit* stopTimeBox() const { return stopTime_; }
    QCheckBox* loopBox() const { return loop_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void leave(bool escape);
    void showSoundLength(EditorValues& v) const;
    void buildControls();
    QWidget* buildTop();
    QWidget* buildLevels();
    QWidget* buildTimes();
    QWidget* buildEffects();
    QWidget* buildOutput();
    QWidget* buildOptions();
    QWidget* buildButtons();
    void connectRules();
    void showTypePanels(int type, bool typeChanged);
    void offerTypes(int type);
    void focusOn(EditorFocus focus);
    bool fileTooLong(const QString& path, bool plain);
    void markChanged() { changed_ = true; }
    class PlotFields;
    void refuseFocusLoss();
    CueSave& core();
    void setCueFault(bool fault);
    QWidget* buildMeters();
    QWidget* buildMoveButtons();
    void connectAudition();
    void applyLevels(int pair);
    void showSpeakers(int speakers);
    void loadDevices();
    EditorAudition* audition();
    void connectMoves();
    void cueNumberTyped();
    bool moveCue(bool up);
    void resetMove();

    TTavrelForm* main_;
    std::unique_ptr<CueSave> core_;
    EditorMode mode_ = EditorMode::Edit;
    EditorFlags flags_;
    bool exitAllowed_ = true;
    bool leftWithExit_ = false;
    bool changed_ = false;
    bool plotChanged_ = false;
    bool filling_ = false;
    bool editorOpen_ = false;
    int record_ = -1; // the row last filled in or saved

    QLineEdit* call_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLineEdit* cueNumber_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLineEdit* file_ = nullptr;
    QPushButton* btnBrowse_ = nullptr;
    QLabel* runTime_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* action_ = nullptr;
    QComboBox* advance_ = nullptr;
    QComboBox* cueKey_ = nullptr;
    std::array<QSlider*, 4> levels_{};
    std::array<QLabel*, 4> levelValues_{};
    QCheckBox* startLinked_ = nullptr;
    QCheckBox* endLinked_ = nullptr;
    QLineEdit* mixTime_ = nullptr;
    QLineEdit* outTime_ = nullptr;
    QLabel* fadeAtEndLabel_ = nullptr;
    QLineEdit* fadeAtEnd_ = nullptr;
    QCheckBox* autoFade_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QCheckBox* autoPlay_ = nullptr;
    QCheckBox* xfade_ = nullptr;
    QLineEdit* startTime_ = nullptr;
    QLineEdit* stopTime_ = nullptr;
    QPushButton* btnStartStop_ = nullptr;
    QRadioButton* triggerPlay_ = nullptr;
    QRadioButton* triggerTime_ = nullptr;
    QLineEdit* timeCue_ = nullptr;
    QLineEdit* timeSpot_ = nullptr;
    QGroupBox* eqGroup_ = nullptr;
    std::array<QSlider*, 5> eq_{};
    QGroupBox* reverbGroup_ = nullptr;
    QSlider* reverbMix_ = nullptr;
    QSlider* reverbTime_ = nullptr;
    QGroupBox* positionGroup_ = nullptr;
    std::array<QLineEdit*, 4> position_{};
    QGroupBox* outputGroup_ = nullptr;
    QPushButton* monoSwitch_ = nullptr;
    QWidget* stereoPanel_ = nullptr;
    QWidget* monoPanel_ = nullptr;
    std::array<QCheckBox*, 5> stereoBoxes_{};
    std::array<QCheckBox*, 8> monoBoxes_{};
    QComboBox* cardPick_ = nullptr;
    QComboBox* monoCardPick_ = nullptr;
    QGroupBox* powerGroup_ = nullptr;
    QLineEdit* powerDevice_ = nullptr;
    std::array<QCheckBox*, 4> powerBoxes_{};
    QGroupBox* networkGroup_ = nullptr;
    std::array<QCheckBox*, 4> netPorts_{};
    std::array<QLabel*, 4> netLamps_{};
    QPushButton* btnTextColour_ = nullptr;
    QPushButton* btnBackColour_ = nullptr;
    QComboBox* textColour_ = nullptr;
    QComboBox* backColour_ = nullptr;
    QPushButton* btnSave_ = nullptr;
    QPushButton* btnSaveAdd_ = nullptr;
    QPushButton* btnExit_ = nullptr;
    QPushButton* btnDelete_ = nullptr;
    QPushButton* btnTest_ = nullptr;
    QPushButton* btnStop_ = nullptr;
    QPushButton* btnSame_ = nullptr;
    TColor textColourValue_ = 0;
    TColor backColourValue_ = 0xFF00000F;
    int scheme_ = 0;

    std::unique_ptr<EditorAudition> audition_;
    QTimer* meterTimer_ = nullptr;
    std::array<LedMeter*, 2> meters_{};
    QPushButton* btnUp_ = nullptr;
    QPushButton* btnDown_ = nullptr;
    bool testing_ = false;
    bool movePending_ = false;
    bool moving_ = false;
};
