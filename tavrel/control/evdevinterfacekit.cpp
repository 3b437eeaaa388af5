// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/evdevinterfacekit.h"

#include "common/writelog.h"

#include <QDir>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

namespace {

// The name a device reports, or empty when it cannot be read.
QString deviceName(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    libevdev* dev = nullptr;
    QString name;
    if (libevdev_new_from_fd(fd, &dev) == 0) {
        name = QString::fromUtf8(libevdev_get_name(dev));
        // Freeing the libevdev object leaves the descriptor open, so it is closed separately; the
        // name has to be copied out first.
        libevdev_free(dev);
    }
    ::close(fd);
    return name;
}

} // namespace

EvdevInterfaceKit::EvdevInterfaceKit(const QString& device, QObject* parent)
    : QObject(parent), device_(device) {
    retry_.setInterval(1000);
    // Retries pass false, so a device that stays absent is logged once by open() and not every
    // second.
    connect(&retry_, &QTimer::timeout, this, [this] { tryAttach(false); });
}

EvdevInterfaceKit::~EvdevInterfaceKit() {
    close();
}

void EvdevInterfaceKit::open() {
    opened_ = true;
    if (isAttached()) return;
    if (device_.trimmed().isEmpty()) {
        LogAt(1, QStringLiteral("Interface kit: no input device chosen (setting KitDevice)"));
        return;
    }
    if (!tryAttach(true)) retry_.start();
}

// Safe to repeat, since each resource is reset once released. The notifier goes before the
// descriptor it watches is closed, and so does the libevdev object that reads from it. Nothing is
// reported to listeners here; detach() does that.
void EvdevInterfaceKit::close() {
    opened_ = false;
    retry_.stop();
    delete notifier_;
    notifier_ = nullptr;
    if (dev_) libevdev_free(dev_);
    dev_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

// A setting that starts with a slash is taken as a path without checking it. Otherwise the first
// event node whose reported name matches exactly wins. QDir::System is needed because device nodes
// are not regular files.
QString EvdevInterfaceKit::findPath() const {
    if (device_.startsWith('/')) return device_;
    const QDir input(QStringLiteral("/dev/input"));
    for (const QString& name : input.entryList({QStringLiteral("event*")}, QDir::System))
        if (deviceName(input.filePath(name)) == device_) return input.filePath(name);
    return {};
}

bool EvdevInterfaceKit::tryAttach(bool logFailure) {
    const QString path = findPath();
    const auto refuse = [&](const QString& why) {
        if (logFailure) LogAt(1, "Interface kit " + device_ + " not attached: " + why);
        return false;
    };
    if (path.isEmpty()) return refuse(QStringLiteral("no input device of that name"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(path + ": " + QString::fromLocal8Bit(std::strerror(errno)));
    libevdev* dev = nullptr;
    const int rc = libevdev_new_from_fd(fd, &dev);
    if (rc < 0) {
        ::close(fd);
        return refuse(path + ": not an input device (" +
                      QString::fromLocal8Bit(std::strerror(-rc)) + ")");
    }
    // An input's number is its position among the key codes the device supports, in ascending
    // order: codes 30, 48 and 304 become inputs 0, 1 and 2. Codes beyond the first Inputs are
    // ignored.
    codes_.clear();
    for (unsigned code = 0; code <= KEY_MAX && codes_.size() < size_t(Inputs); ++code)
        if (libevdev_has_event_code(dev, EV_KEY, code)) codes_.push_back(code);
    fd_ = fd;
    dev_ = dev;
    path_ = path;
    retry_.stop();
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    LogAt(1, "Interface kit attached: " + path_ + " (" +
                 QString::fromUtf8(libevdev_get_name(dev_)) + ", " +
                 QString::number(codes_.size()) + " inputs)");
    reportAttached();
    return true;
}

// Drains the queue until libevdev answers -EAGAIN. After a drop, reading in sync mode yields the
// differences in key state, which pass through the same reporting below; -EAGAIN then only ends
// the sync, and normal reading resumes.
void EvdevInterfaceKit::readEvents() {
    if (!dev_) return;
    input_event ev;
    unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        const int rc = libevdev_next_event(dev_, flag, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            flag = LIBEVDEV_READ_FLAG_SYNC; // catch up after a dropped stretch
        } else if (rc == -EAGAIN) {
            if (flag == LIBEVDEV_READ_FLAG_NORMAL) return;
            flag = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        } else if (rc < 0) {
            LogAt(1, "Interface kit " + path_ +
                         " gone: " + QString::fromLocal8Bit(std::strerror(-rc)));
            detach();
            return;
        }
        if (ev.type != EV_KEY || ev.value == 2) continue; // 2: auto-repeat
        for (size_t n = 0; n < codes_.size(); ++n)
            if (codes_[n] == ev.code) reportInput(int(n), ev.value != 0);
        if (!dev_) return; // a handler closed the kit
    }
}

void EvdevInterfaceKit::detach() {
    // close() clears opened_, so the wish to stay open is saved across it; with it restored, the
    // timer looks for the device again each second.
    const bool keep = opened_;
    close();
    opened_ = keep;
    if (opened_) retry_.start();
    // Comes last, so a handler that calls close() also stops the retry timer just started.
    reportDetached();
}
