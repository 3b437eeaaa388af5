// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/xserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Displays :20 to :99, each held by a lock file while a test's server runs
// on it, so that servers started side by side never share one. (Xvfb's own
// choice, -displayfd, once named the display of another test's server.) A
// display some other server holds makes Xvfb end, and the next one is tried.
XServer::XServer(QSize screen, int repeatDelayMs, int repeatIntervalMs) {
    for (int n = 20; n < 100; ++n) {
        auto lock = std::make_unique<QLockFile>(
            QDir::temp().filePath(QStringLiteral("tavrel-test-display-%1.lock").arg(n)));
        lock->setStaleLockTime(0);       // held as long as its test lives, however long
        if (!lock->tryLock(0)) continue; // another test's server
        display_ = QStringLiteral(":%1").arg(n);
        if (start(screen, repeatDelayMs, repeatIntervalMs) && answers()) {
            lock_ = std::move(lock);
            return;
        }
        stop();
        display_.clear();
    }
    qWarning("no display from :20 to :99 could be started");
}

// True once a client can open the display (waits up to 10 s) and the server
// that answers is ours: Xvfb writes its process id into the display's lock,
// and a server some other test left running answers before ours has given up.
bool XServer::answers() const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && server_.state() == QProcess::Running) {
        if (Display* dpy = XOpenDisplay(display_.toLatin1().constData())) {
            XCloseDisplay(dpy);
            return server_.state() == QProcess::Running && ownsDisplay();
        }
        QThread::msleep(50);
    }
    return false;
}

bool XServer::ownsDisplay() const {
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(display_.mid(1)));
    if (!lock.open(QIODevice::ReadOnly)) return false;
    return lock.readAll().trimmed().toLongLong() == server_.processId();
}

bool XServer::start(QSize screen, int repeatDelayMs, int repeatIntervalMs) {
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    // -noreset: without it the server resets when its last client leaves
    // (our probe in answers()), and a program connecting during the reset is
    // refused or left waiting.
    server_.start(QStringLiteral("Xvfb"),
                  {display_, QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                   QStringLiteral("-ardelay"), QString::number(repeatDelayMs),
                   QStringLiteral("-arinterval"), QString::number(repeatIntervalMs)});
    return server_.waitForStarted();
}

XServer::~XServer() {
    stop();
}

bool XServer::startWindowManager() {
    if (!running()) return false;
    windowManagerConfig_ = std::make_unique<QTemporaryDir>();
    const QString config = windowManagerConfig_->filePath(QStringLiteral("rc.xml"));
    QFile rc(config);
    if (!rc.open(QIODevice::WriteOnly)) return false;
    rc.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
             "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
             "</openbox_config>\n");
    rc.close();
    windowManager_.setProcessEnvironment(environment());
    windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager_.setStandardOutputFile(QProcess::nullDevice());
    windowManager_.start(QStringLiteral("openbox"),
                         {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), config});
    if (!windowManager_.waitForStarted()) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && windowManager_.state() == QProcess::Running) {
        if (windowManagerRuns()) return true;
        QThread::msleep(50);
    }
    return false;
}

// A window manager that follows the desktop conventions names its check
// window on the root window once it has taken the screen over.
bool XServer::windowManagerRuns() const {
    Display* dpy = XOpenDisplay(display_.toLatin1().constData());
    if (!dpy) return false;
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType,
                               &type, &format, &items, &left, &data) == Success)
            found = items > 0;
        if (data) XFree(data);
    }
    XCloseDisplay(dpy);
    return found;
}

void XServer::stop() {
    if (windowManager_.state() != QProcess::NotRunning) {
        windowManager_.terminate();
        if (!windowManager_.waitForFinished(5000)) windowManager_.kill();
        windowManager_.waitForFinished(5000);
    }
    // A server that ended by itself during its test explains a test that
    // could not open its windows: say so in the test's output.
    if (server_.state() == QProcess::NotRunning || server_.waitForFinished(0)) {
        if (lock_)
            qWarning("Xvfb on %s had ended during the test (%s, exit code %d)",
                     qPrintable(display_),
                     server_.exitStatus() == QProcess::CrashExit ? "killed by a signal" : "exited",
                     server_.exitCode());
        return;
    }
    server_.terminate();
    if (!server_.waitForFinished(10000)) server_.kill();
    server_.waitForFinished(5000);
}

QProcessEnvironment XServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString XServer::xdotool(const QStringList& args, bool* ok) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("xdotool"), args);
    const bool done = p.waitForFinished(30000);
    if (ok) *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString XServer::waitForWindow(const QString& name, int limitMs) const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), name});
        if (!ids.isEmpty()) return ids.split('\n').first();
        QThread::msleep(100);
    }
    return {};
}

QRect XServer::windowGeometry(const QString& id) const {
    const QString out =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : out.split('\n')) {
        const QString key = line.section('=', 0, 0), value = line.section('=', 1);
        if (key == QLatin1String("X")) x = value.toInt();
        if (key == QLatin1String("Y")) y = value.toInt();
        if (key == QLatin1String("WIDTH")) w = value.toInt();
        if (key == QLatin1String("HEIGHT")) h = value.toInt();
    }
    return {x, y, w, h};
}

QRect XServer::frameGeometry(const QString& id) const {
    const QRect inner = windowGeometry(id);
    Display* dpy = XOpenDisplay(display_.toLatin1().constData());
    if (!dpy) return inner;
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QRect frame = inner;
    if (extents != None &&
        XGetWindowProperty(dpy, Window(id.toULong()), extents, 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 4 && format == 32) {
        const auto* e = reinterpret_cast<const long*>(data); // left, right, top, bottom
        frame = inner.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    }
    if (data) XFree(data);
    XCloseDisplay(dpy);
    return frame;
}

QString XServer::transientFor(const QString& id) const {
    Display* dpy = XOpenDisplay(display_.toLatin1().constData());
    if (!dpy) return {};
    Window owner = 0;
    const bool has = XGetTransientForHint(dpy, Window(id.toULong()), &owner) && owner != 0;
    XCloseDisplay(dpy);
    return has ? QString::number(owner) : QString();
}

namespace {

// The root window's child that holds `w` (w itself without a window manager).
Window topLevelOf(Display* dpy, Window w) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

} // namespace

bool XServer::stackedAbove(const QString& upper, const QString& lower) const {
    Display* dpy = XOpenDisplay(display_.toLatin1().constData());
    if (!dpy) return false;
    const Window up = topLevelOf(dpy, Window(upper.toULong()));
    const Window down = topLevelOf(dpy, Window(lower.toULong()));
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int upAt = -1, downAt = -1; // the root's children run from the bottom up
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == up) upAt = int(i);
            if (children[i] == down) downAt = int(i);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(dpy);
    return upAt >= 0 && downAt >= 0 && upAt > downAt;
}

QImage XServer::screenshot() const {
    Display* dpy = XOpenDisplay(display_.toLatin1().constData());
    if (!dpy) return {};
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, root, &attrs);
    XImage* x = XGetImage(dpy, root, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes,
                          ZPixmap);
    QImage img;
    if (x) {
        img = QImage(attrs.width, attrs.height, QImage::Format_RGB32);
        for (int y = 0; y < attrs.height; ++y)
            for (int col = 0; col < attrs.width; ++col) {
                const unsigned long p = XGetPixel(x, col, y);
                img.setPixel(col, y,
                             qRgb(int((p & x->red_mask) >> 16), int((p & x->green_mask) >> 8),
                                  int(p & x->blue_mask)));
            }
        XDestroyImage(x);
    }
    XCloseDisplay(dpy);
    return img;
}
