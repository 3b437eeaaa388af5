// SPDX-License-Identifier: GPL-3.0-or-later
// velmora_cpu_1080p25_pct: the processor time the real velmora program takes
// while it plays a 1920x1080 25 fps H.264 clip full screen on a private X
// server (Xvfb), in percent of one core; mpv_cpu_1080p25_pct: the same for
// `mpv --vo=x11` full screen on the same file in the same run; and
// velmora_cpu_vs_mpv, their ratio. Needs ffmpeg, Xvfb and mpv.
#include "benchquick.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// User and system time of a process so far, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name (which may hold blanks).
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// Percent of one core that the process used over the next `ms`.
double cpuPercent(qint64 pid, int ms) {
    const long long before = cpuTicks(pid);
    QElapsedTimer t;
    t.start();
    waitMs(ms);
    const long long after = cpuTicks(pid);
    if (before < 0 || after < 0) return -1;
    return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) /
           (double(t.elapsed()) / 1000.0);
}

// A private X server on a free display number; stopped with the object.
class Xvfb {
public:
    Xvfb() {
        for (int n = 140 + int(getpid() % 50); n < 400; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
            server_.start("Xvfb", {QStringLiteral(":%1").arg(n), "-screen", "0", "1920x1080x24",
                                   "-nolisten", "tcp"});
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (server_.waitForStarted(5000) &&
                waitUntil([&] { return QFile::exists(socket); }, 10000)) {
                display_ = QStringLiteral(":%1").arg(n);
                return;
            }
            server_.kill();
            server_.waitForFinished(2000);
        }
    }
    ~Xvfb() {
        server_.kill();
        server_.waitForFinished(5000);
    }
    QString display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

// velmora from the build's bin folder, commanded over TCP: full screen,
// the clip played without a fade. Its share of a core while it plays.
double velmoraPercent(const QTemporaryDir& dir, const QString& display, const QString& clip,
                      int measureMs) {
    QTcpServer host;
    if (!host.listen(QHostAddress::LocalHost)) return -1;
    const QString folder = dir.filePath("player");
    QDir().mkpath(folder);
    QFile::copy(QCoreApplication::applicationDirPath() + "/velmora", folder + "/velmora");
    QFile::setPermissions(folder + "/velmora", QFile::ReadOwner | QFile::ExeOwner);
    QFile ini(folder + "/velmora.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Settings]\nComPort=NET\nNetRemote=1\nAutoConnect=1\n"
                             "NetAddr=localhost\nNetPort=%1\nDelayInterval=0\nLogging=0\n")
                  .arg(host.serverPort())
                  .toUtf8());
    ini.close();
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("TAVREL_BUS_DIR", dir.filePath("bus"));
    QDir().mkpath(dir.filePath("bus"));
    QFile::setPermissions(dir.filePath("bus"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    player.setProcessEnvironment(env);
    player.setWorkingDirectory(folder);
    player.start(folder + "/velmora", {});
    if (!player.waitForStarted(10000) ||
        !waitUntil([&] { return host.hasPendingConnections(); }, 20000)) {
        std::fprintf(stderr, "velmora_cpu_bench: velmora did not connect\n");
        return -1;
    }
    QTcpSocket* link = host.nextPendingConnection();
    QByteArray replies;
    QObject::connect(link, &QTcpSocket::readyRead, [&] { replies += link->readAll(); });
    const auto send = [&](const QByteArray& line) {
        link->write(line + "\r\n");
        link->flush();
    };
    send("full");
    send("open" + clip.toUtf8());
    if (!waitUntil([&] { return replies.contains("open 0"); }, 10000)) {
        std::fprintf(stderr, "velmora_cpu_bench: no \"open 0\"\n");
        return -1;
    }
    send("bright100\x1Eplay\x1E"
         "infade0");
    waitMs(1000); // past the start
    const double percent = cpuPercent(player.processId(), measureMs);
    send("close");
    if (!player.waitForFinished(5000)) player.kill();
    player.waitForFinished(5000);
    return percent;
}

double mpvPercent(const QString& display, const QString& clip, int measureMs) {
    QProcess mpv;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    mpv.setProcessEnvironment(env);
    mpv.start("mpv", {"--no-config", "--really-quiet", "--vo=x11", "--fs", "--ao=null", clip});
    if (!mpv.waitForStarted(10000)) {
        std::fprintf(stderr, "velmora_cpu_bench: mpv does not start\n");
        return -1;
    }
    waitMs(1000);
    const double percent = cpuPercent(mpv.processId(), measureMs);
    mpv.kill();
    mpv.waitForFinished(5000);
    return percent;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int seconds = benchCount(10, 3);
    const int measureMs = (seconds - 3) * 1000;
    const QString clip = dir.filePath("clip1080.mp4");
    if (QProcess::execute(
            "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=%1").arg(seconds),
                       "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip}) !=
        0) {
        std::fprintf(stderr, "velmora_cpu_bench: ffmpeg could not make the clip\n");
        return 1;
    }
    Xvfb x;
    if (x.display().isEmpty()) {
        std::fprintf(stderr, "velmora_cpu_bench: no X server\n");
        return 1;
    }
    const double velmora = velmoraPercent(dir, x.display(), clip, measureMs);
    const double mpv = mpvPercent(x.display(), clip, measureMs);
    if (velmora <= 0 || mpv <= 0) return 1;
    std::printf("velmora_cpu_1080p25_pct %.1f\n", velmora);
    std::printf("mpv_cpu_1080p25_pct %.1f\n", mpv);
    std::printf("velmora_cpu_vs_mpv %.3f\n", velmora / mpv);
    std::fflush(stdout);
    return 0;
}
