// SPDX-License-Identifier: GPL-3.0-or-later
// velmora: the video player that tavrel commands.
#include "common/commandline.h"
#include "common/safefile.h"
#include "common/widgetdialogs.h"
#include "common/writelog.h"
#include "velmora/core/velmorasettings.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/media/ffmpegplayer.h"
#include "velmora/tformvelmora.h"
#include "velmora/velmoraapplication.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

namespace {

// The media players the display uses: FFmpeg decoding, sound through SDL.
MediaPlayerFactory ProgramMediaPlayers() {
    return [] { return std::unique_ptr<MediaPlayer>(new FfmpegPlayer); };
}

TFormVelmora* mainWindow = nullptr;
bool closeRequested = false;

// SIGTERM and SIGINT: a message box that waits (the start-up's too) is
// closed, then the window closes as "close" closes it and the program ends
// (the settings are written as the window goes).
void CloseOnSignal() {
    closeRequested = true;
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == mainWindow) break;
        modal->close();
    }
    if (mainWindow) mainWindow->close();
    QApplication::quit();
}

// The command line, made before any application object so that --help and
// --version answer without a display.
struct Options {
    QCommandLineParser parser;
    const QCommandLineOption slave{
        QStringLiteral("slave"),
        QStringLiteral("Run as the slave player, with the slave's settings file")};
    const QCommandLineOption settings{QStringLiteral("settings"),
                                      QStringLiteral("Use another settings file"),
                                      QStringLiteral("FILE")};
    Options() {
        parser.setApplicationDescription(
            QStringLiteral("The video player that tavrel starts and commands."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({slave, settings});
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Video for Tavrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    Options options;
    answerHelpOrVersion(argc, argv, options.parser); // without a display
    VelmoraApplication app(argc, argv);
    options.parser.process(app);
    app.watchSignals();
    QApplication::setApplicationDisplayName(QStringLiteral("Video for Tavrel"));
    const bool slave = options.parser.isSet(options.slave);
    const QString settingsPath =
        options.parser.isSet(options.settings)
            ? options.parser.value(options.settings)
            : velmoraSettingsPath(QCoreApplication::applicationFilePath(), slave);
    if (slave) nameSlaveSettings(settingsPath);
    WidgetDialogs dialogService;
    setDialogs(&dialogService);
    app.setCloseRequest(CloseOnSignal);
    int result = 0;
    {
        QtClock clock;
        VideoMediaDisplay display(ProgramMediaPlayers(), clock,
                                  MediaDevices{MediaAudioOutputs, MediaVideoInputs});
        // Temporary files a killed run left beside the settings.
        SafeFile::removeLeftovers(QFileInfo(settingsPath).absolutePath());
        // The log stays in one folder for the run, never the current one:
        // the one the settings' LogFolder names, else the state folder.
        QString error;
        if (UseLogFolder(settingsPath, QStringLiteral("velmora"), &error).isEmpty())
            std::fprintf(stderr, "velmora: %s\n", qPrintable(error));
        TFormVelmora window(settingsPath, display);
        app.setErrorHandler([&window](const QString& m) { window.player().MyExceptionHandler(m); });
        mainWindow = &window;
        if (closeRequested) { // while the window was being made
            window.close();
        } else {
            // Shown without taking the keyboard (a window manager would give
            // a new window the focus), and behind the other windows, so the
            // host keeps the operator's keys.
            window.setAttribute(Qt::WA_ShowWithoutActivating);
            window.show();
            window.startOnStage();
            window.lower();
            result = app.exec();
        }
        mainWindow = nullptr;
        app.setErrorHandler(nullptr);
    }
    app.setCloseRequest({});
    setDialogs(nullptr);
    return result;
}
