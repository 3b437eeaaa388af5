// velmora: the video player that tavrel commands.
#include "common/widgetdialogs.h"
#include "velmora/core/velmorasettings.h"
#include "velmora/tformvelmora.h"
#include "velmora/velmoraapplication.h"

int main(int argc, char** argv) {
    VelmoraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Video for Tavrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Video for Tavrel"));
    WidgetDialogs dialogService;
    setDialogs(&dialogService);
    int result = 0;
    {
        TFormVelmora window(velmoraSettingsPath(QCoreApplication::applicationFilePath()));
        app.setErrorHandler([&window](const QString& m) { window.player().MyExceptionHandler(m); });
        window.show();
        window.lower(); // behind the other windows, so the host keeps the keyboard
        result = app.exec();
        app.setErrorHandler(nullptr);
    }
    setDialogs(nullptr);
    return result;
}
