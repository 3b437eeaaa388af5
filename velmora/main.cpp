// velmora: the video player that tavrel commands. For now it opens its window
// and waits; the protocol and the media players come next.
#include "common/videoprotocol.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Video for Tavrel"));
    QMainWindow window;
    window.setObjectName(QLatin1String(VideoProtocol::PlayerClass));
    window.setWindowTitle(QLatin1String(VideoProtocol::MainPlayerCaption));
    window.show();
    const QStringList args = app.arguments();
    const qsizetype exitAt = args.indexOf(QStringLiteral("--exit-after"));
    if (exitAt >= 0 && exitAt + 1 < args.size())
        QTimer::singleShot(int(args[exitAt + 1].toDouble() * 1000), &app, &QApplication::quit);
    return app.exec();
}
