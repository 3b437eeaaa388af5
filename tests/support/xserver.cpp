#include "support/xserver.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

XServer::XServer(QSize screen, int repeatDelayMs, int repeatIntervalMs) {
    // A server that names a display no client can reach, or one another
    // server holds (seen when servers start and stop side by side), is
    // replaced by a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(screen, repeatDelayMs, repeatIntervalMs) && answers()) return;
        qWarning("Xvfb on display '%s' does not answer; starting another", qPrintable(display_));
        stop();
        display_.clear();
    }
}

// True once a client can open the display (waits up to 10 s).
bool XServer::answers() const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && server_.state() == QProcess::Running) {
        if (Display* dpy = XOpenDisplay(display_.toLatin1().constData())) {
            XCloseDisplay(dpy);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

bool XServer::start(QSize screen, int repeatDelayMs, int repeatIntervalMs) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // Xvfb writes the display number it chose to this descriptor, the only
    // one it inherits.
    server_.setChildProcessModifier([fd = fds[1]] { ::fcntl(fd, F_SETFD, 0); });
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.setReadChannel(QProcess::StandardError);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                   QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-ardelay"),
                   QString::number(repeatDelayMs), QStringLiteral("-arinterval"),
                   QString::number(repeatIntervalMs)});
    ::close(fds[1]);
    QByteArray number;
    if (server_.waitForStarted()) {
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
    }
    ::close(fds[0]);
    if (!number.isEmpty()) display_ = ':' + QString::fromLatin1(number);
    // Two servers started side by side can be told the same display; the
    // one that cannot listen on it says so, and clients would reach the
    // other one.
    server_.waitForReadyRead(200);
    const QByteArray said = server_.readAllStandardError();
    if (!said.isEmpty()) qWarning("Xvfb: %s", said.trimmed().constData());
    return !number.isEmpty() && !said.contains("already running") &&
           !said.contains("CreateListener() failed");
}

XServer::~XServer() {
    stop();
}

void XServer::stop() {
    if (server_.state() == QProcess::NotRunning) return;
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
