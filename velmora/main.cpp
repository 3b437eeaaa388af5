// velmora: the video player that tavrel commands.
#include "common/widgetdialogs.h"
#include "velmora/core/velmorasettings.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/media/ffmpegplayer.h"
#include "velmora/tformvelmora.h"
#include "velmora/velmoraapplication.h"

namespace {

// The media players the display uses: FFmpeg decoding, sound through SDL.
MediaPlayerFactory ProgramMediaPlayers() {
    return [] { return std::unique_ptr<MediaPlayer>(new FfmpegPlayer); };
}

// SIGTERM and SIGINT: a message box that waits is closed, then the window
// closes as "close" closes it and the program ends (the settings are written
// as the window goes).
void CloseOnSignal(TFormVelmora& window) {
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == &window) break;
        modal->close();
    }
    window.close();
    QApplication::quit();
}

} // namespace

int main(int argc, char** argv) {
    VelmoraApplication app(argc, argv);
    app.watchSignals(); // a signal before the window exists closes it once it is there
    QApplication::setApplicationName(QStringLiteral("Video for Tavrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Video for Tavrel"));
    WidgetDialogs dialogService;
    setDialogs(&dialogService);
    int result = 0;
    {
        QtClock clock;
        VideoMediaDisplay display(ProgramMediaPlayers(), clock,
                                  MediaDevices{MediaAudioOutputs, MediaVideoInputs});
        TFormVelmora window(velmoraSettingsPath(QCoreApplication::applicationFilePath()), display);
        app.setErrorHandler([&window](const QString& m) { window.player().MyExceptionHandler(m); });
        app.setCloseRequest([&window] { CloseOnSignal(window); });
        window.show();
        window.lower(); // behind the other windows, so the host keeps the keyboard
        result = app.exec();
        app.setErrorHandler(nullptr);
        app.setCloseRequest({});
    }
    setDialogs(nullptr);
    return result;
}
