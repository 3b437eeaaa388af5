// tavrel: the show program.
//
//   tavrel [CUEFILE] [--settings FILE] [--exit-after SECONDS]
//
// With no arguments it starts as the operator left it. --exit-after closes the
// program by itself (scripted runs without an operator).
#include "common/widgetdialogs.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/show/settings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel Studio Reri"));
    QApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("cuefile"), QStringLiteral("Cue file to open"));
    const QCommandLineOption settingsOption(QStringLiteral("settings"),
                                            QStringLiteral("Use another settings file"),
                                            QStringLiteral("FILE"));
    const QCommandLineOption exitOption(QStringLiteral("exit-after"),
                                        QStringLiteral("Close by itself after SECONDS"),
                                        QStringLiteral("SECONDS"));
    parser.addOption(settingsOption);
    parser.addOption(exitOption);
    parser.process(app);

    const QString settingsPath = parser.isSet(settingsOption)
                                     ? parser.value(settingsOption)
                                     : defaultSettingsPath(QCoreApplication::applicationFilePath());
    WidgetDialogs dialogService;
    setDialogs(&dialogService);

    int status = 0;
    {
        TTavrelForm form(settingsPath);
        dialogService.setParent(&form);
        form.show();
        if (!parser.positionalArguments().isEmpty())
            form.openShow(parser.positionalArguments().first());
        if (parser.isSet(exitOption))
            QTimer::singleShot(int(parser.value(exitOption).toDouble() * 1000), &form, [&form] {
                form.close();
                QApplication::quit();
            });
        status = app.exec();
    }
    setDialogs(nullptr);
    return status;
}
