// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// A private X server for tests that drive real windows, the way an operator
// does: real key and pointer events, the X server's own key auto-repeat, a
// real screen size.
//
//   XServer x({1440, 900});          // Xvfb on a display of its own
//   ASSERT_TRUE(x.running());
//   QProcess app;
//   app.setProcessEnvironment(x.environment());   // DISPLAY, xcb platform
//   app.start(TAVREL_BIN, {...});
//   const QString id = x.waitForWindow("Tavrel");  // X window id
//   x.xdotool({"windowfocus", "--sync", id});
//   x.xdotool({"keydown", "Return"});
//   QImage screen = x.screenshot();
//
// Key auto-repeat is on (delay and interval as given), as on a desktop.
// The server is stopped when the object goes.
class XServer {
public:
    explicit XServer(QSize screen = {1280, 1024}, int repeatDelayMs = 300,
                     int repeatIntervalMs = 40);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return !display_.isEmpty(); }
    QString display() const { return display_; } // ":N"
    // The system environment with DISPLAY set to this server and Qt on xcb.
    QProcessEnvironment environment() const;

    // Runs xdotool on this display; returns its standard output, trimmed.
    // `ok` (when given) tells whether it exited with 0.
    QString xdotool(const QStringList& args, bool* ok = nullptr) const;
    // The id of the first visible window whose name contains `name`, once it
    // is mapped; empty after `limitMs`.
    QString waitForWindow(const QString& name, int limitMs = 20000) const;
    // Position and size of a window on the screen (xdotool's view of it).
    QRect windowGeometry(const QString& id) const;
    // The whole screen as the X server holds it; null on failure.
    QImage screenshot() const;

private:
    bool start(QSize screen, int repeatDelayMs, int repeatIntervalMs);
    bool answers() const;
    bool ownsDisplay() const;
    void stop();

    QProcess server_;
    QString display_;
    std::unique_ptr<QLockFile> lock_;
};
