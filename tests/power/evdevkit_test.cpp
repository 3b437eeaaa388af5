// SPDX-License-Identifier: GPL-3.0-or-later
// The interface kit on an input event device: real device files, refused
// ones logged.
#include "common/writelog.h"
#include "support/testapp.h"
#include "support/testdir.h"
#include "tavrel/control/evdevinterfacekit.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs `body` with the log at level 1 in a folder of its own; returns the log.
QString logged(const std::function<void()>& body) {
    TestDir dir;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.root());
    SetLogLevel(1);
    body();
    SetLogLevel(0);
    QDir::setCurrent(saved);
    return QString::fromUtf8(dir.read("LogFile.txt"));
}

TEST(EvdevKit, DevicesThatCannotServeAreRefusedWithALogLine) {
    testApp();
    struct Case {
        const char* device;
        const char* why;
    };
    const Case cases[] = {
        {"/dev/input/by-id/usb-missing-kit-event-kbd", "No such file or directory"},
        {"/dev/null", "not an input device"},
        {"No Such Button Box", "no input device of that name"},
    };
    for (const Case& c : cases) {
        int attached = 0;
        const QString log = logged([&] {
            EvdevInterfaceKit kit(QString::fromLatin1(c.device));
            kit.setHandlers({[&] { ++attached; }, {}, {}});
            kit.open();
            EXPECT_FALSE(kit.isAttached()) << c.device;
            kit.close();
        });
        EXPECT_EQ(attached, 0);
        EXPECT_TRUE(log.contains("not attached")) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.why))) << log.toStdString();
    }
}

// Where the machine has an input device we may read, the kit opens it.
TEST(EvdevKit, ARealEventDeviceIsOpened) {
    testApp();
    QString path;
    for (const QFileInfo& f : QDir("/dev/input").entryInfoList({"event*"}, QDir::System))
        if (::access(f.filePath().toLocal8Bit().constData(), R_OK) == 0) path = f.filePath();
    if (path.isEmpty()) GTEST_SKIP() << "no readable /dev/input/event* on this machine";
    int attached = 0;
    EvdevInterfaceKit kit(path);
    kit.setHandlers({[&] { ++attached; }, {}, {}});
    kit.open();
    EXPECT_TRUE(kit.isAttached());
    EXPECT_EQ(kit.openedPath(), path);
    EXPECT_EQ(attached, 1);
}

} // namespace
