// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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
    // Starts the openbox window manager on this display and waits until it
    // manages the screen (false when it could not). Windows mapped after it
    // are framed, stacked and focused as on a desktop: a dialog must be
    // transient for its window to show above it. Its own configuration
    // gives each new window the focus (focusNew), as a desktop does, so a
    // program whose window takes the keyboard when it maps is caught. It
    // goes with the server.
    bool startWindowManager();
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
    // The same with the window manager's frame around it (its
    // _NET_FRAME_EXTENTS: title bar and borders); the window alone without one.
    QRect frameGeometry(const QString& id) const;
    // The window a dialog was made transient for (its WM_TRANSIENT_FOR), as
    // xdotool names windows; empty when it has none.
    QString transientFor(const QString& id) const;
    // True when window `upper` is stacked above window `lower` (compared by
    // their top-level windows, the window manager's frames when there is
    // one).
    bool stackedAbove(const QString& upper, const QString& lower) const;
    // The whole screen as the X server holds it; null on failure.
    QImage screenshot() const;

private:
    bool start(QSize screen, int repeatDelayMs, int repeatIntervalMs);
    bool answers() const;
    bool ownsDisplay() const;
    void stop();

    bool windowManagerRuns() const;

    QProcess server_;
    QProcess windowManager_;
    std::unique_ptr<QTemporaryDir> windowManagerConfig_;
    QString display_;
    std::unique_ptr<QLockFile> lock_;
};
