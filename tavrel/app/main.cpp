// tavrel: the show program.
//
//   tavrel [CUEFILE] [--settings FILE] [--exit-after SECONDS]
//
// With no arguments it starts as the operator left it. CUEFILE is opened as
// "Open Cue File" would; --settings uses another settings file; --exit-after
// closes the program by itself (scripted runs without an operator). SIGTERM
// and SIGINT close it as "Exit" does.
#include "common/widgetdialogs.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/shellwindows.h"
#include "tavrel/app/tavrelapplication.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/show/settings.h"

#include <QCommandLineParser>
#include <QPainter>
#include <QSplashScreen>
#include <QTimer>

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

bool closeRequested = false;
TTavrelForm* mainForm = nullptr; // set while the main window exists

// Closes open dialogs first, so that no modal window holds the program. It
// may run before the event loop starts, even while the main window is still
// being created (a message box of the start-up); the loop is then not
// started at all.
void closeProgram() {
    closeRequested = true;
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == mainForm) break;
        modal->close();
    }
    if (mainForm) mainForm->close();
    QApplication::quit();
}

} // namespace

int main(int argc, char** argv) {
    TavrelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel Studio Reri"));
    QApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tavrel"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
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
        new TPlotForm(&form);
        new TDefaultsForm(&form);
        new Tcuefileform(&form);
        new THotSlideForm(&form);
        dialogService.setParent(&form);
        app.setErrorHandler([&form](const QString& message) { form.AppException(message); });
        mainForm = &form;
        if (!parser.positionalArguments().isEmpty())
            form.setStartupFile(parser.positionalArguments().first());
        form.show();
        splash.finish(&form);
        if (!closeRequested) status = app.exec();
        app.setErrorHandler({});
        mainForm = nullptr;
    }
    app.setCloseRequest({});
    setDialogs(nullptr);
    return status;
}
