// velmora: the video player that tavrel commands.
#include "common/widgetdialogs.h"
#include "velmora/core/velmorasettings.h"
#include "velmora/display/videomediadisplay.h"
#include "velmora/tformvelmora.h"
#include "velmora/velmoraapplication.h"

namespace {

// The media players the display uses. Without a media library there are
// none: the fader and the windows work, and every "open" is answered with the
// render error.
MediaPlayerFactory ProgramMediaPlayers() {
    return [] { return std::unique_ptr<MediaPlayer>(); };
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
        // The device lists come with the media library:
        // MediaDevices{MediaAudioOutputs, MediaVideoInputs}.
        VideoMediaDisplay display(ProgramMediaPlayers(), clock, MediaDevices{});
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
