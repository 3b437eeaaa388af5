// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel: the show program.
//
//   tavrel [CUEFILE] [--settings FILE] [--exit-after SECONDS] [--go]
//          [--exit-when-done]
//
// With no arguments it starts as the operator left it. CUEFILE is opened as
// "Open Cue File" would; --settings uses another settings file; --exit-after
// closes the program by itself (scripted runs without an operator); --go
// fires the first cue once the show is open, as the Play button would;
// --exit-when-done closes the program once the fired show has run through and
// nothing plays or waits. SIGTERM and SIGINT close it as "Exit" does.
#include "common/commandline.h"
#include "common/inifile.h"
#include "common/safefile.h"
#include "common/widgetdialogs.h"
#include "common/writelog.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/tavrelapplication.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/control/nsmclient.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/editor/tdefaultsform.h"
#include "tavrel/editor/tfileplot.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSplashScreen>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

QPixmap splashPicture() {
    QPixmap pm(420, 200);
    pm.fill(QColor(0x20, 0x24, 0x2b));
    QPainter p(&pm);
    p.setPen(QColor(0xf0, 0xc0, 0x40));
    QFont name(QStringLiteral("Sans"), 26, QFont::Bold);
    p.setFont(name);
    p.drawText(QRect(0, 40, 420, 60), Qt::AlignCenter, QStringLiteral("Tavrel Studio Reri"));
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("Sans"), 12));
    p.drawText(QRect(0, 110, 420, 30), Qt::AlignCenter,
               "Version " + QApplication::applicationVersion());
    return pm;
}

constexpr int CloseWatchdogMs = 1500;

bool closeRequested = false;
TTavrelForm* mainForm = nullptr; // set while the main window exists

// Closes open dialogs first, and opens none after, so that no modal window
// holds the program. It may run before the event loop starts, even while the
// main window is still being created (a message box of the start-up); the
// loop is then not started at all.
void closeProgram() {
    closeRequested = true;
    if (auto* service = dynamic_cast<WidgetDialogs*>(&dialogs())) service->closeAll();
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == mainForm) break;
        modal->close();
    }
    if (mainForm) mainForm->close();
    QApplication::quit();
}

// A run without an operator: GO once the show is ready, and the end once
// the show has been idle for a while.
class ScriptedRun : public QObject {
public:
    ScriptedRun(TTavrelForm& form, bool go, bool exitWhenDone)
        : form_(form), go_(go), exitWhenDone_(exitWhenDone) {
        if (!go && !exitWhenDone) return;
        connect(&poll_, &QTimer::timeout, this, &ScriptedRun::tick);
        poll_.start(100);
    }

private:
    static constexpr int IdleTicks = 15; // 1.5 s of quiet ends the run

    void tick() {
        PlaybackEngine* pb = form_.playback();
        const bool ready =
            pb && form_.cueShow().showLoaded() && !form_.firstActivation() && pb->st.SelectReady;
        if (go_ && !fired_) {
            if (!ready) return;
            fired_ = true;
            WriteLog(QStringLiteral("Scripted GO"));
            form_.playSelected();
            return;
        }
        if (!exitWhenDone_) return;
        const VideoControl* video = form_.videoControl();
        const bool idle = pb && pb->idle() && !(video && video->videoRunning());
        idleTicks_ = idle ? idleTicks_ + 1 : 0;
        if (idleTicks_ >= IdleTicks || !pb) {
            poll_.stop();
            WriteLog(QStringLiteral("Scripted run done"));
            closeProgram();
        }
    }

    TTavrelForm& form_;
    QTimer poll_;
    bool go_, exitWhenDone_;
    bool fired_ = false;
    int idleTicks_ = 0;
};

// The log and the show report stay in one folder for the whole run: the one
// the setting LogFolder names, else the state folder.
void useLogFolder(const QString& settingsPath) {
    QString error;
    if (UseLogFolder(settingsPath, QStringLiteral("tavrel"), &error).isEmpty())
        std::fprintf(stderr, "tavrel: %s\n", qPrintable(error));
}

// Under a session manager (NSM_URL set): announce, wait for the folder of
// this session, and keep the settings and the show there. The JACK client
// takes the session's client id unless the session's settings name one. A
// session without a show gets an empty one in its folder.
std::unique_ptr<NsmClient> joinSession(QString* settingsPath, QString* startupFile) {
    auto nsm = std::make_unique<NsmClient>(qEnvironmentVariable("NSM_URL"));
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!nsm->valid() || !nsm->announceAndWaitForOpen(exe, int(::getpid()), 30000)) {
        std::fprintf(stderr, "tavrel: not in a session: %s\n", qPrintable(nsm->error()));
        return nullptr;
    }
    const QString folder = nsm->instancePath();
    if (!QDir().mkpath(folder)) {
        nsm->replyOpen(false, "Cannot make the folder " + folder);
        return nullptr;
    }
    *settingsPath = folder + QStringLiteral("/tavrel.ini");
    IniFile ini(*settingsPath);
    const QString S = QStringLiteral("Settings");
    if (!ini.keyExists(S, QStringLiteral("JackClientName")))
        ini.writeString(S, QStringLiteral("JackClientName"), nsm->clientId());
    const QString last = ini.readString(QStringLiteral("CueFile"), QStringLiteral("Last"), {});
    const QString show = QFileInfo(last).isFile() ? last : folder + QStringLiteral("/show.cue");
    if (!QFileInfo::exists(show)) QFile(show).open(QIODevice::WriteOnly);
    if (startupFile->isEmpty()) *startupFile = show;
    return nsm;
}

// The command line. Made before any application object, so that --help and
// --version can answer without a display.
struct Options {
    QCommandLineParser parser;
    const QCommandLineOption settings{QStringLiteral("settings"),
                                      QStringLiteral("Use another settings file"),
                                      QStringLiteral("FILE")};
    const QCommandLineOption exitAfter{QStringLiteral("exit-after"),
                                       QStringLiteral("Close by itself after SECONDS"),
                                       QStringLiteral("SECONDS")};
    const QCommandLineOption go{QStringLiteral("go"),
                                QStringLiteral("Fire the first cue once the show has opened")};
    const QCommandLineOption done{
        QStringLiteral("exit-when-done"),
        QStringLiteral("Close by itself once the show has run and nothing plays")};

    Options() {
        parser.setApplicationDescription(QStringLiteral(
            "Plays the sound and video cues of a live show.\n\n"
            "Environment: NSM_URL (run under a New Session Manager), TAVREL_LOG_STDERR "
            "(copy the log to standard error)."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addPositionalArgument(QStringLiteral("cuefile"), QStringLiteral("Cue file to open"));
        parser.addOptions({settings, exitAfter, go, done});
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Tavrel Studio Reri"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    Options options;
    answerHelpOrVersion(argc, argv, options.parser); // without a display
    TavrelApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tavrel"));
    QCommandLineParser& parser = options.parser;
    parser.process(app);
    const QCommandLineOption& settingsOption = options.settings;
    const QCommandLineOption& exitOption = options.exitAfter;
    const QCommandLineOption& goOption = options.go;
    const QCommandLineOption& doneOption = options.done;

    QString settingsPath = parser.isSet(settingsOption)
                               ? parser.value(settingsOption)
                               : defaultSettingsPath(QCoreApplication::applicationFilePath());
    QString startupFile = parser.positionalArguments().value(0);
    std::unique_ptr<NsmClient> nsm;
    if (!qEnvironmentVariableIsEmpty("NSM_URL")) nsm = joinSession(&settingsPath, &startupFile);
    // Absolute from the start: the current folder moves to each show's folder.
    settingsPath = QFileInfo(settingsPath).absoluteFilePath();
    // Temporary files a killed run left beside the settings.
    SafeFile::removeLeftovers(QFileInfo(settingsPath).absolutePath());
    useLogFolder(settingsPath);
    app.watchSignals(); // a signal before the window exists closes it once it is there
    WidgetDialogs dialogService;
    setDialogs(&dialogService);

    QSplashScreen splash(splashPicture());
    splash.show();
    QApplication::processEvents();

    // Set before the windows exist, so a start-up message cannot hold a
    // scripted run.
    app.setCloseRequest(closeProgram);
    if (parser.isSet(exitOption)) {
        bool ok = false;
        const double seconds = parser.value(exitOption).toDouble(&ok);
        QTimer::singleShot(ok && seconds > 0 ? int(seconds * 1000) : 0, &app, closeProgram);
    }

    int status = 0;
    {
        // The windows in the program's order; the others belong to the main window.
        AppServices services;
        TTavrelForm form(settingsPath, &services);
        new Tfileplot(&form, [&form] { return form.audioEngine(); });
        new TDefaultsForm(&form);
        new Tcuefileform(&form);
        dialogService.setParent(&form);
        app.setErrorHandler([&form](const QString& message) { form.AppException(message); });
        mainForm = &form;
        // Exit and SIGTERM end the program within 2 s: the close saves first,
        // then a teardown that waits on a hung peer is cut short.
        form.setCloseWatchdog(CloseWatchdogMs);
        if (!startupFile.isEmpty()) form.setStartupFile(startupFile);
        form.show();
        if (nsm) {
            nsm->onSave = [&form](QString*) {
                form.saveSettings();
                return true;
            };
            nsm->replyOpen(true, "Opened " + startupFile);
        }
        splash.finish(&form);
        ScriptedRun script(form, parser.isSet(goOption), parser.isSet(doneOption));
        if (!closeRequested) status = app.exec();
        app.setErrorHandler({});
        mainForm = nullptr;
        if (nsm) nsm->onSave = nullptr;
    }
    app.setCloseRequest({});
    setDialogs(nullptr);
    return status;
}
