// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's life: creation, showing, activation, close and destruction.
#include "tavrel/app/ttavrelform.h"

#include <cstdio>

#include "common/dialogs.h"
#include "common/exitwatchdog.h"
#include "common/programpaths.h"
#include "common/widgetdialogs.h"
#include "common/writelog.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/screenplacement.h"
#include "tavrel/app/windowplaybackview.h"
#include "tavrel/app/windowremote.h"
#include "tavrel/app/windowweb.h"
#include "tavrel/control/hostfilter.h"
#include "tavrel/control/lightingserver.h"
#include "tavrel/control/mastervolume.h"
#include "tavrel/control/powerconnection.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/playback/channelsetup.h"
#include "tavrel/playback/levelcontrols.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/timecode/timecodesources.h"
#include "tavrel/tools/cuefilecommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

QString TTavrelForm::noShowTitle() {
    return QStringLiteral("Tavrel Studio Reri - Please Open your Cue file");
}

TTavrelForm::TTavrelForm(const QString& settingsPath, AppHooks* hooks, QWidget* parent)
    : QMainWindow(parent), ini_(settingsPath), hooks_(hooks ? hooks : &defaultHooks_),
      show_(ini_, *this) {
    setObjectName(QStringLiteral("TavrelForm"));
    if (auto* service = dynamic_cast<WidgetDialogs*>(&dialogs())) service->setNotices(&notices_);
    buildControls();
    buildTransport();
    buildMenus();
    connectEditCommands();
    FormCreate();
    buildHotSlide();
    qApp->installEventFilter(this);
}

TTavrelForm::~TTavrelForm() {
    FormDestroy();
    if (auto* service = dynamic_cast<WidgetDialogs*>(&dialogs())) service->setNotices(nullptr);
    notices_.changed = nullptr;
    if (editor_) editor_->mainWindowGoes();
}

// Creation, in the program's fixed order.
void TTavrelForm::FormCreate() {
    if (QScreen* screen = QGuiApplication::primaryScreen();
        screen && qRound(screen->logicalDotsPerInch()) == 120)
        ShowMessage(QStringLiteral("Please Adjust Windows Font Size"),
                    QStringLiteral("You are using Windows Large or Medium Fonts. This program was "
                                   "designed for Normal/Small Fonts."),
                    DialogKind::Error, Ok);
    const QPalette palette = QApplication::palette();
    colours_.setSystemColours(
        {Colors::toRgb(Colors::BtnFace, palette), Colors::toRgb(Colors::BtnShadow, palette),
         Colors::toRgb(Colors::GrayText, palette), Colors::toRgb(Colors::WindowText, palette)});
    helpFile_ = manualPath(QCoreApplication::applicationDirPath());
    readSettings();
    LogAt(1, QStringLiteral("Tavrel started"));

    startPower();
    setRunMode(settings_.Runmode);
    setListFont(font_.applied(settings_.Font));

    setWindowTitle(noShowTitle());
    firstActivation_ = true;
    mru_.LoadMRUFromIni(ini_, QStringLiteral("RecentFiles"));
    ShowMRUList();

    startSubsystems();
    GetSkins();
    applySkin();
    setCommandGroup(false, true);
    SetColor();
}

void TTavrelForm::readSettings() {
    settings_.read(ini_);
    SetLogLevel(settings_.Logging);
    // Refusals are logged whatever the log level: the operator asked for
    // something the program did not do.
    for (const QString& refusal : settings_.refused)
        WriteLog(refusal);
    if (ini_.tooLarge())
        ShowNotice(QStringLiteral("Settings not read"), settings_.refused.value(0),
                   DialogKind::Warning);
    const HostFilter allowedHosts(settings_.AllowedHosts);
    for (const QString& problem : allowedHosts.problems())
        LogAt(1, problem);
    // The bounds are kept as the window's inner geometry, read and written alike.
    // A place saved on a screen that is gone, or past this screen's edge,
    // comes back inside the screen: the operator must see the whole window.
    const QRect saved(settings_.Left, settings_.Top, settings_.Width, settings_.Height);
    setGeometry(keepInside(saved, ownerScreenArea(this)));
    applyClockColour();
    updateClock();
    linked_->setChecked(settings_.Linked);
    show_.setCueFilePath(settings_.LastCueFile);

    timers_.add(QStringLiteral("KeepTimer"), 60000, false, [this] { keepAlive(); });
    if (settings_.KeepAlive) timers_.start(QStringLiteral("KeepTimer"));
    timers_.add(QStringLiteral("Timer2"), 500, true, [this] { Timer2Timer(); });
    timers_.add(QStringLiteral("ClockTimer"), 250, false, [this] { updateClock(); });
    timers_.start(QStringLiteral("ClockTimer"));
}

// Creation, steps 10 to 14: the subsystems beside the window.
void TTavrelForm::startSubsystems() {
    if (!hooks_->startAudio(settings_)) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    startPlayback();
    // The master volume: as the operator left it, or as the system has it.
    const int system = masterVolume_ ? masterVolume_->percent() : hooks_->systemMasterVolume();
    if (settings_.SetMVol)
        master_->setValue(settings_.MasterLevel);
    else if (system >= 0)
        master_->setValue(system);
    MVolChange(master_->value());
    hooks_->startOsc(settings_);
    startRemote();
    startWeb();
    if (settings_.MidiInPort.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0 ||
        settings_.MidiOutPort.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0)
        hooks_->openMidi(settings_);
}

void TTavrelForm::setStartupFile(const QString& path) {
    startupFile_ = QFileInfo(path).absoluteFilePath();
    show_.setCueFilePath(startupFile_);
    // A name that is no file is told when it is opened, not remembered.
    if (!QFileInfo::exists(startupFile_)) return;
    mru_.AddToMRU(startupFile_, settings_.MRUMax);
    ShowMRUList();
}

void TTavrelForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (shownOnce_) return;
    shownOnce_ = true;
    // The network start waits until the window is up.
    QMetaObject::invokeMethod(this, &TTavrelForm::startNetwork, Qt::QueuedConnection);
    // Without a window manager the window may never be activated: the first
    // activation then runs by itself.
    QTimer::singleShot(400, this, [this] {
        if (!activatedOnce_ && !closing_) FormActivate();
    });
}

void TTavrelForm::startNetwork() {
    if (closing_) return;
    hooks_->startServers(settings_);
    startLighting();
}

bool TTavrelForm::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowActivate:
        if (!closing_) FormActivate();
        break;
    case QEvent::WindowDeactivate:
        if (focusIndicator_) focusIndicator_->setVisible(false);
        if (list_) savedTopRow_ = list_->topRow();
        break;
    default:
        break;
    }
    return QMainWindow::event(e);
}

void TTavrelForm::FormActivate() {
    activatedOnce_ = true;
    if (hotSlideShown) {
        hotSlideShown = false;
        return;
    }
    if (editorReturning) {
        editorReturning = false;
        return;
    }
    focusIndicator_->setVisible(true);

    const QString path = show_.cueFilePath();
    const bool openNow = settings_.AutoOpen || !startupFile_.isEmpty();
    if (openNow && !path.isEmpty()) {
        bool loadedHere = false;
        if (!show_.showLoaded()) {
            // The power set-up of this load comes below, once, with the
            // texts of the start.
            startLoad_ = true;
            if (!startupFile_.isEmpty()) {
                startupFile_.clear();
                show_.OpenCueFile();
            } else {
                show_.ReadCues(path);
            }
            startLoad_ = false;
            loadedHere = true;
        }
        if (show_.showLoaded() && show_.rowCount() > 0) {
            setWindowTitle(show_.title(path));
            setCommandGroup(true, false);
            selectFirstRow();
            if (loadedHere) setupPowerAtStart();
        }
    }
    if (openNow) hooks_->openSlaveVideoPort();
    if (firstActivation_) {
        timers_.start(QStringLiteral("Timer2")); // not once the window is closing
    } else if (!path.isEmpty()) {
        list_->setTopRow(savedTopRow_); // back where the operator left the list
        list_->setFocus();
    }
}

// Looks at the settings file (which keeps its disk awake during a long quiet
// scene) and lets pending messages run.
void TTavrelForm::keepAlive() {
    const qint64 ageSeconds =
        QFileInfo(ini_.path()).lastModified().secsTo(QDateTime::currentDateTime());
    LogAt(3, QStringLiteral("Keep alive: settings written %1 s ago").arg(ageSeconds));
    QCoreApplication::processEvents();
    hooks_->keepAlive();
}

// "Timer2": the first row once the window has settled.
void TTavrelForm::Timer2Timer() {
    timers_.stop(QStringLiteral("Timer2"));
    firstActivation_ = false;
    fitOnScreen();
    if (show_.rowCount() > 0) {
        list_->setFocus();
        selectFirstRow();
        colours_.setSavedColour(colours_.windowColour());
    }
    LogAt(1, QStringLiteral("Window settled"));
}

// Once the window is shown its frame is known: the frame, title bar included,
// lies wholly on the screen, shrunk where the saved size is larger than it.
void TTavrelForm::fitOnScreen() {
    if (isMaximized() || isFullScreen()) return;
    const QRect frame = frameGeometry();
    const QRect fitted = fitInside(frame, ownerScreenArea(this));
    if (fitted == frame) return;
    const QRect inner = geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    setGeometry(fitted.marginsRemoved(margins));
    LogAt(1, QStringLiteral("Window moved onto the screen"));
}

void TTavrelForm::processEvents() {
    QCoreApplication::processEvents();
}

// The status line appears with the first thing it has to say, so until then
// the list keeps the window's whole height.
void TTavrelForm::showStatus(const QString& text) {
    if (text.isEmpty() && !findChild<QStatusBar*>()) return;
    statusBar()->setObjectName(QStringLiteral("statusLine"));
    statusBar()->showMessage(text);
}

void TTavrelForm::masterVolumeFromCue(int value) {
    if (!settings_.SetMVol) master_->setValue(value);
    hooks_->masterVolumeFromCue(value);
}

void TTavrelForm::AppException(const QString& message) {
    WriteLog("Error: " + message);
    show_.dobackup();
    ShowMessage(QStringLiteral("Tavrel Studio Reri"), message, DialogKind::Error, Ok);
}

// The close query always lets the window close; what it does runs once.
void TTavrelForm::closeEvent(QCloseEvent* e) {
    if (!closing_) {
        closing_ = true;
        if (lighting_) lighting_->Closing = true;
        if (playback_) playback_->stopWaits();
        hooks_->stopRunTimer();
        show_.setClosing(true);
        timers_.deactivate();
        {
            // Saved first, whole, before anything that waits on a peer.
            ExitWatchdog::Hold hold;
            show_.forceBackup();
            show_.dobackup();
            writeSettings();
        }
        if (closeWatchdogMs_ > 0) ExitWatchdog::arm(closeWatchdogMs_);
        if (show_.videoTypeSeen()) hooks_->closeVideoPlayersAtExit();
    }
    e->accept();
}

void TTavrelForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    qApp->removeEventFilter(this);
    timers_.deactivate();
    stopWeb();
    stopRemote();
    hooks_->closeDimvel();
    hooks_->stopAudio();
    show_.closeAtExit();
    hooks_->freeAudio();
    playback_.reset(); // no event of its cues can arrive now
    writeSettings();
    stopPowerAndLighting();
    power_.reset();
}

void TTavrelForm::writeSettings() {
    ExitWatchdog::Hold hold;
    mru_.SaveMRUToIni(ini_, QStringLiteral("RecentFiles"));
    const bool normal = !isMaximized() && !isMinimized() && !isFullScreen();
    if (normal) {
        const QRect bounds = geometry();
        settings_.Left = bounds.x();
        settings_.Top = bounds.y();
        settings_.Width = bounds.width();
        settings_.Height = bounds.height();
    }
    settings_.LastCueFile = show_.cueFilePath();
    settings_.Linked = linked_->isChecked();
    settings_.MasterLevel = master_->value();
    settings_.Font = font_.setting();
    settings_.writeAtExit(ini_, {normal});
    // The file keeps what it held; the reason goes to the log and the terminal.
    if (!ini_.lastError().isEmpty()) {
        WriteLog("Settings not saved: " + ini_.lastError());
        std::fprintf(stderr, "tavrel: settings not saved: %s\n", qPrintable(ini_.lastError()));
    }
}
