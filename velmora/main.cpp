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

} // namespace

int main(int argc, char** argv) {
    VelmoraApplication app(argc, argv);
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
        window.show();
        window.lower(); // behind the other windows, so the host keeps the keyboard
        result = app.exec();
        app.setErrorHandler(nullptr);
    }
    setDialogs(nullptr);
    return result;
}
