// velmora: the video player that tavrel commands.
#include "common/widgetdialogs.h"
#include "velmora/core/velmorasettings.h"
#include "velmora/tformvelmora.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Video for Tavrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Video for Tavrel"));
    WidgetDialogs dialogService;
    setDialogs(&dialogService);
    int result = 0;
    {
        TFormVelmora window(velmoraSettingsPath(QCoreApplication::applicationFilePath()));
        window.show();
        window.lower(); // behind the other windows, so the host keeps the keyboard
        result = app.exec();
    }
    setDialogs(nullptr);
    return result;
}
