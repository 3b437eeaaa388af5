// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/inifile.h"
#include "common/noticelist.h"
#include "tavrel/control/cuenumberentry.h"
#include "tavrel/playback/goguard.h"
#include "tavrel/playback/playbackview.h"
#include "tavrel/playback/playingcues.h"
#include "tavrel/playback/showreport.h"
#include "tavrel/playback/timerlist.h"
#include "tavrel/show/apphooks.h"
#include "tavrel/show/cuesave.h"
#include "tavrel/show/listcolours.h"
#include "tavrel/show/listedit.h"
#include "tavrel/show/listfont.h"
#include "tavrel/show/recentfiles.h"
#include "tavrel/show/settings.h"
#include "tavrel/show/show.h"

#include <QMainWindow>
#include <array>
#include <memory>

class ChannelSetup;
class CueFileCommands;
class LevelControls;
class MasterVolume;
class SliderWheel;
struct SliderValues;
namespace timecode {
class TimecodeSources;
}
namespace audio {
class AudioEngine;
}
class CueListView;
class VideoControl;
class VideoLink;
class VideoTransport;
class PlaybackEngine;
class QKeyEvent;
class WindowPlaybackView;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
class TForm3;
class Tcuefileform;
struct RecordContext;
class WindowRemote;
class PowerConnection;
class LightingServer;
struct PlaybackLinks;
struct PlaybackLinks;

// The main window: the program. It reads the settings when it is created,
// opens the last show when it is first activated (with "Auto Open Cue File"),
// shows the cue list in the operator's colour scheme, and writes the settings
// when it is destroyed. What the subsystems beside it do (audio, OSC, MIDI,
// power, servers, playback) goes through AppHooks.
//
// The work is split by feature: ttavrelform.cpp (life cycle),
// ttavrelform_layout.cpp (controls and their places), ttavrelform_list.cpp
// (the cue list's colours, selection and columns), ttavrelform_menus.cpp
// (menus, recent files, skins, about, manual, update), ttavrelform_transport.cpp
// (the playback engine and the transport buttons), ttavrelform_keys.cpp (the
// operator's keys), ttavrelform_tools.cpp (the cue file tools).
class TTavrelForm : public QMainWindow, private ShowHooks {
    Q_OBJECT
public:
    // hooks: the subsystems (not owned; nullptr: none yet).
    explicit TTavrelForm(const QString& settingsPath, AppHooks* hooks = nullptr,
                         QWidget* parent = nullptr);
    ~TTavrelForm() override;

    // A cue file given to the program: it becomes the current show and is
    // opened at the first activation.
    void setStartupFile(const QString& path);
    // Writes the settings now, as the close does (a session manager's save).
    void saveSettings() { writeSettings(); }
    // The program's own window (not a test's): once the close has written
    // the settings and the show's backup, the rest of the teardown gets `ms`
    // before the program is ended without it (common/exitwatchdog.h).
    void setCloseWatchdog(int ms) { closeWatchdogMs_ = ms; }
    // The "Open Cue File" path after the dialog: current, first in the recent
    // files, opened.
    void openShow(const QString& path);

    // The application-wide handler of errors that no command caught: a due
    // backup first, then the message. The program goes on.
    void AppException(const QString& message);

    // Window events as the program names them (also reached by tests).
    void FormActivate();
    void Timer2Timer();

    // The cue list display.
    void SetColor();
    void Blackbackground();
    void ColorLines();
    void Setrowcolor(int row);
    void setScheme(ColourScheme scheme);
    void setRunMode(int runMode);
    void runModeChosen(int runMode);
    void setListFont(const ListFont& font);
    void sizeDescriptionColumn();
    // Selecting a row: shown, and its cue prepared by the playback engine.
    void selectRow(int row) override;
    // Selecting a row whose cue is prepared but neither fired nor moved on
    // from (the editor opening on it, the show read again).
    void selectRowQuietly(int row);
    void selectFirstRow();
    void placeLoopIndicator(int groupWidth);
    void setButtonTextColour(QPushButton* button, TColor colour);
    // The display part of a selection only.
    void showSelection(int row);
    // A click on the list (after a Shift press: the end of a range).
    void listClicked(int row);
    void listShiftPressed();

    // Recent files.
    void ShowMRUList();
    void MRUHandler(int index);
    void OpenCueFileClick();
    void closeCueFile();
    void fitOnScreen();
    // The title of the window while no show is open.
    static QString noShowTitle();
    // The cue file tools (build, append, backup, relocate, export, import).
    CueFileCommands& cueTools() { return *cueTools_; }

    // Skins.
    void SkinClick(int index);
    // "Check for Update": asks the update address (settings key UpdateURL).
    void CheckForUpdateClick();

    PowerConnection* powerConnection() const { return power_.get(); }
    LightingServer* lightingServer() const { return lighting_.get(); }
    QToolButton* lightingButton() const { return lightingOK_; }
    // Playback: the engine (nullptr without an audio engine) and the
    // transport. The keys: the window sees every key first.
    PlaybackEngine* playback() const { return playback_.get(); }
    // The web remote (ttavrelform_web.cpp); null before the subsystems start.
    class WindowWeb* webRemote() const {
        return web_.get();
    }
    // The cue set-up behind it and the audio engine (nullptr without sound).
    ChannelSetup* channelSetup() const { return channels_.get(); }
    audio::AudioEngine* audioEngine() const;
    // The video cues' link (nullptr without video links).
    VideoControl* videoControl() const { return video_.get(); }
    QPushButton* transportButton(PlaybackView::Button b) const {
        return transportButtons_[size_t(b)];
    }
    void playSelected();
    // The Playing panel filled from the playback engine (each run timer tick).
    void showPlaying();
    // GO protection (ttavrelform_operator.cpp): false, logged, when a GO from
    // `source` comes too soon after the last one.
    bool goAdmitted(const QString& source);
    bool FormKeyDown(QKeyEvent* e);
    bool serverRepeat(const QKeyEvent* press) const;
    bool FormKeyUp(QKeyEvent* e);
    TimerList& timers() { return timers_; }

    Show& cueShow() { return show_; }
    Settings& settings() { return settings_; }
    IniFile& iniFile() { return ini_; }
    // The defaults dialog saved: the advance wait and the OSC ports take
    // effect at once.
    void defaultsSaved();
    const RecentFiles& recentFiles() const { return mru_; }
    const CueListColours& listColours() const { return colours_; }
    CueListView* cueList() const { return list_; }
    TForm3* hotSlideWindow() const { return hotSlide_; }
    QMenu* recentMenu() const { return fileMenu_; }
    QString clockText() const;
    int selRow() const { return selRow_; }
    bool firstActivation() const { return firstActivation_; }
    // The program is closing (the window was closed or a signal asked it to).
    bool isClosing() const { return closing_; }

    // ttavrelform_edit.cpp: the cue list commands and what the editor asks
    // of the main window.
    void setEditor(Tcuefileform* editor) {
        editor_ = editor;
        showNetLamps();
    }
    Tcuefileform* editor() const { return editor_; }
    void AddCue();
    void btnAddClick();
    void btnInsertClick();
    void btnEditClick();
    void btnDeleteClick();
    void Deletegroup();
    void btnCopyClick();
    void btnPasteClick();
    void menNewCueClick();
    // Files dropped on the list: the editor once per file, while each is left by Exit.
    void filesDropped(const QStringList& paths);
    void editRowAt(int row, bool deleteIt);
    void stopAllCues();
    void keepSavedCue(int row);
    void setEditorOpen(bool open);
    void setCueFault(bool fault);
    bool checkRunning() const;
    RecordContext recordContext() const;
    // The time display's text for the editor's run time (empty: none).
    QString shownCueTime() const;
    void cueSaved(int row);
    void editorClosed();
    ListEdit& listEdit();
    QPushButton* listButton(int i) const;

    // Flags other windows set: the next activation does nothing.
    bool hotSlideShown = false;
    bool editorReturning = false;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class WindowPlaybackView;
    friend class WindowRemote;
    friend class WindowWeb;

    // Remote control and device links: MIDI, OSC (ttavrelform_remote.cpp).
    void startRemote();
    void stopRemote();
    void remoteLinks(PlaybackLinks& links);
    void remoteCueStarted(int row);
    // What plays now, for the remote peers' feedback.
    void remotePlaying(const std::vector<PlayingCue>& cues);

    // ShowHooks: the list and the window's part; the rest goes to the subsystems.
    void closeVideoPlayers() override { hooks_->closeVideoPlayers(); }
    void setupPowerControl(bool& hasPowerCues) override;
    void openSlaveVideoPort() override { hooks_->openSlaveVideoPort(); }
    void stopRunTimer() override;
    void masterVolumeFromCue(int value) override;
    void startVideoPlayers(bool mainVideo, bool slaveVideo) override {
        hooks_->startVideoPlayers(mainVideo, slaveVideo);
    }
    void resetPlayRows() override;
    void colourList() override;
    void processEvents() override;
    bool buildStaticMode() const override { return settings_.Runmode == 3; }
    void setCommandGroup(bool enabled, bool showHint) override;
    void setTitle(const QString& title) override { setWindowTitle(title); }
    void showStatus(const QString& text) override;

    // ttavrelform.cpp
    void FormCreate();
    void readSettings();
    void startSubsystems();
    void FormDestroy();
    void writeSettings();
    void startNetwork();

    // ttavrelform_layout.cpp
    void buildControls();
    void FormConstrainedResize();
    void FormResize();
    void applyClockColour();
    void updateClock();

    // ttavrelform_transport.cpp
    void buildTransport();
    void layoutTransport(int width, int playHeight, int height);
    void startPlayback();
    void applyPlaybackOptions();
    void transportClicked(PlaybackView::Button b);

    // ttavrelform_video.cpp
    VideoLink* startVideo();
    void buildVideoMenus(QMenu* options);
    void showVideoChoices();
    void resetMainVideo();
    void resetSlaveVideo();
    // ttavrelform_power.cpp: the power connection, the interface kit, the
    // lighting link and their menu.
    void startPower();
    void startLighting();
    void powerLinks(PlaybackLinks& links);
    void buildPowerMenu(QMenu* options);
    void showPowerChoices();
    void powerChosen(const QString& connection);
    void setupPowerAtStart();
    void stopPowerAndLighting();
    // ttavrelform_hotslide.cpp
    void buildHotSlide();
    bool timeButtonEvent(QEvent* e);
    void hotSlideTimer();
    void openHotSlide();

    // ttavrelform_levels.cpp
    void connectLevels();
    void startLevels(audio::AudioEngine& engine);
    void levelChanged(QSlider* slider, int value);
    void Pan1Change(int pan);
    void MVolChange(int value);
    void showLevels(const SliderValues& v);
    void nudgeLevels(bool up);
    bool levelSliderEvent(QSlider* slider, QEvent* e);

    // ttavrelform_keys.cpp
    bool isPlayKey(const QKeyEvent* e) const;
    bool operatorKey(QKeyEvent* e, bool ctrl, bool alt);
    bool numPadKey(int code);

    // ttavrelform_edit.cpp
    void connectEditCommands();
    void fillEditor(int row);
    void selectAndPrepare(int row, bool mayFire);
    void openEditor(EditorMode mode);
    void rememberTopRow();

    // ttavrelform_list.cpp
    void applySchemeToWindow();
    void rightReleased(int y, bool shift);

    // ttavrelform_menus.cpp
    void buildMenus();
    // ttavrelform_tools.cpp: the cue file tools of the File menu.
    void buildToolMenus(QAction* before);
    void buildPlaybackMenus(QMenu* options);
    void showPlaybackChoices();
    QAction* checkItem(QMenu* menu, const QString& text, bool& flag);
    void GetSkins();
    void applySkin();
    void showClockColours();
    void clockColourChosen(int index);
    void SetCueTextFontClick();
    void AboutClick();
    void ManualClick();

    IniFile ini_;
    Settings settings_;
    AppHooks defaultHooks_;
    AppHooks* hooks_;
    Show show_;
    RecentFiles mru_;
    CueListColours colours_;
    ListFont font_;
    TimerList timers_;
    QString helpFile_;
    QString startupFile_;

    int selRow_ = 0;
    int savedTopRow_ = 0;
    bool firstActivation_ = true;
    bool activatedOnce_ = false;
    bool shownOnce_ = false;
    bool closing_ = false;
    int closeWatchdogMs_ = 0; // 0: none
    bool destroyed_ = false;

    // Controls.
    CueListView* list_ = nullptr;
    QWidget* central_ = nullptr;
    QLabel* clock_ = nullptr;
    QComboBox* clockColours_ = nullptr;
    QGroupBox* cueGroup_ = nullptr;
    QPushButton* btnAdd_ = nullptr;
    QPushButton* btnInsert_ = nullptr;
    QPushButton* btnEdit_ = nullptr;
    QPushButton* btnDelete_ = nullptr;
    QPushButton* btnCopy_ = nullptr;
    QPushButton* btnPaste_ = nullptr;
    QWidget* transport_ = nullptr;
    QPushButton* btnPlay_ = nullptr;
    QGroupBox* timeGroup_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLabel* countdown_ = nullptr;
    QCheckBox* linked_ = nullptr;
    QSlider* levelL_ = nullptr;
    QSlider* levelR_ = nullptr;
    QSlider* master_ = nullptr;
    QLabel* captionL_ = nullptr;
    QLabel* captionR_ = nullptr;
    QLabel* captionMaster_ = nullptr;
    QLabel* levelValueL_ = nullptr;
    QLabel* levelValueR_ = nullptr;
    QLabel* masterValue_ = nullptr;
    QSlider* pan_ = nullptr;
    QLabel* labelL_ = nullptr;
    QLabel* labelR_ = nullptr;
    QLabel* panValue_ = nullptr;
    std::array<QPushButton*, 9> transportButtons_{};
    QLabel* loopIndicator_ = nullptr;
    QToolButton* focusIndicator_ = nullptr;
    QToolButton* lightingOK_ = nullptr; // shown while the lighting program is connected
    QLabel* oscFlag_ = nullptr;
    QProgressBar* progress_ = nullptr;

    // Menus.
    QMenu* fileMenu_ = nullptr;
    QMenu* skinMenu_ = nullptr;
    std::array<QAction*, 2> videoPortItems_{};
    std::array<QAction*, 4> netPortItems_{};
    std::array<QAction*, 11> slavePortItems_{};
    std::array<QAction*, 11> powerItems_{}; // None, CM15A, Com 1..8, USB
    QAction* tascamItem_ = nullptr;
    QActionGroup* skinGroup_ = nullptr;
    QAction* schemeItems_[3] = {};
    QAction* runModeItems_[4] = {};

    // Playback (destroyed before the timers and the show it uses).
    std::unique_ptr<ChannelSetup> channels_;
    std::unique_ptr<WindowPlaybackView> playView_;
    VideoTransport* videoLinks_ = nullptr;
    std::unique_ptr<VideoControl> video_; // before the engine that holds it
    std::unique_ptr<PowerConnection> power_;
    std::unique_ptr<LightingServer> lighting_;
    bool startLoad_ = false;                              // the show opens by itself at activation
    std::unique_ptr<timecode::TimecodeSources> timecode_; // outlives the engine
    std::unique_ptr<PlaybackEngine> playback_;
    TForm3* hotSlide_ = nullptr;
    bool hotSlidePending_ = false;
    std::unique_ptr<LevelControls> levels_;
    std::unique_ptr<MasterVolume> masterVolume_;
    std::unique_ptr<CueFileCommands> cueTools_;
    std::unique_ptr<SliderWheel> wheel_;
    bool panGuard_ = false;
    bool keyHeld_ = false;
    struct KeyUp {
        int key = 0;
        quint64 time = 0; // X server time (ms)
    } lastPlayKeyUp_;     // the last real release of a play key
    bool reselectAfterRead_ = false;
    int preparedRow_ = -1; // the row the window last had prepared
    QString loadedPath_;
    CueNumberEntry cueNumberEntry_;
    QAction* timerDirItem_ = nullptr;
    QMenu* playKeyMenu_ = nullptr;
    QAction* playKeyItems_[2] = {};
    QAction* pageDownItem_ = nullptr;
    QAction* curveItems_[3] = {};
    QAction* masterItems_[2] = {};
    bool sliderGuard_ = false;
    Tcuefileform* editor_ = nullptr;
    void showNetLamps();
    // "KeepTimer": every minute while "Enable Keep Alive" is on.
    void keepAlive();
    std::unique_ptr<ListEdit> listEdit_;
    std::unique_ptr<WindowRemote> remote_; // destroyed before the playback it commands
    // ttavrelform_web.cpp: the web remote, destroyed before the remote it acts through.
    void startWeb();
    void stopWeb();
    std::unique_ptr<class WindowWeb> web_;
    // ttavrelform_operator.cpp: GO protection and the operator's view.
    void buildOperatorMenus(QMenu* options);
    // The Playing panel under the list: placed in the list's column (returns
    // the height left to the list) and filled on every run timer tick.
    int layoutPlayingPanel(int listWidth, int height);
    GoGuard goGuard_;
    std::array<QAction*, 4> goGuardItems_{};
    QAction* playingPanelItem_ = nullptr;
    // The show report beside the log; File > Export Show Report.
    void startGoRecord();
    void exportShowReport();
    std::unique_ptr<ShowReportWriter> showReport_;
    class PlayingPanel* playingPanel_ = nullptr;
    QString playingTrace_;            // TAVREL_PLAYING_TRACE: each fill appended there
    bool playingLookPending_ = false; // a look again at the panel is due
    // The notice area above the Playing panel (messages that need no answer;
    // the dialog service lists them here). Placed like the panel; returns the
    // height left to the list.
    int layoutNoticeArea(int listWidth, int height);
    NoticeList notices_;
    class NoticeArea* noticeArea_ = nullptr;

public:
    const NoticeList& notices() const { return notices_; }
};
