// SPDX-License-Identifier: GPL-3.0-or-later
// The local bus folder in the temporary folder (no XDG_RUNTIME_DIR): made for
// this user alone, and replaced by a private one when someone else could have
// put sockets there.
#include "common/localbus.h"
#include "support/testdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class BusFolder : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "common_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        for (const char* var : {"TAVREL_BUS_DIR", "XDG_RUNTIME_DIR", "TMPDIR"})
            saved.append({var, qgetenv(var)});
        qunsetenv("TAVREL_BUS_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temp.root().toLocal8Bit());
    }
    void TearDown() override {
        for (const auto& [var, value] : saved)
            value.isNull() ? qunsetenv(var) : qputenv(var, value);
    }
    QString folder() const { return temp.path("tavrel-bus-" + QString::number(getuid())); }
    static int mode(const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : -1;
    }

    TestDir temp;
    QList<std::pair<const char*, QByteArray>> saved;
};

} // namespace

TEST_F(BusFolder, IsMadeForThisUserAlone) {
    const mode_t old = ::umask(0);
    const QString made = LocalBus::busFolder();
    ::umask(old);
    ASSERT_EQ(made, folder());
    EXPECT_EQ(mode(folder()), 0700);
    LocalBusServer server;
    ASSERT_TRUE(server.listen("TFormVelmora", "Tavrel Video"));
    EXPECT_EQ(LocalBus::findWindow("TFormVelmora"), server.name());
    EXPECT_TRUE(server.name().startsWith(folder() + '/'));
}

// Another local user who makes the shared folder first (or a folder open to
// others) cannot cut the programs off each other: a private folder nobody
// could name beforehand is used, handed on through TAVREL_BUS_DIR, and the
// folder that was taken is left as it was. A folder named on purpose in
// TAVREL_BUS_DIR is never replaced: an unsafe one is refused.
TEST_F(BusFolder, OneThatOthersCouldWriteInIsReplacedByAPrivateOne) {
    struct Case {
        const char* what;
        int mode;
        bool otherOwner;
        bool link;
    };
    const Case cases[] = {
        {"open to all", 0777, false, false},
        {"open to the group", 0770, false, false},
        {"readable by others", 0705, false, false},
        {"owned by another user", 0700, true, false},
        {"a link to this user's own folder", 0700, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qunsetenv("TAVREL_BUS_DIR");
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        const QString target = c.link ? temp.path("elsewhere") : folder();
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode_t(c.mode)), 0);
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, folder()));
        }
        if (c.otherOwner) {
            if (::getuid() != 0) continue; // only root can give it away
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
        const QString own = LocalBus::busFolder();
        ASSERT_TRUE(own.startsWith(folder() + '-')) << own.toStdString();
        EXPECT_EQ(mode(own), 0700);
        EXPECT_EQ(qEnvironmentVariable("TAVREL_BUS_DIR"), own) << "handed to programs started";
        EXPECT_EQ(LocalBus::busFolder(), own) << "the same folder for the whole run";
        LocalBusServer server;
        ASSERT_TRUE(server.listen("TFormVelmora", "Tavrel Video"));
        EXPECT_EQ(LocalBus::findWindow("TFormVelmora"), server.name());
        EXPECT_TRUE(server.name().startsWith(own + '/'));
        EXPECT_TRUE(QDir(target).isEmpty()) << "no socket was made there";
        EXPECT_EQ(mode(target), c.mode) << "left as it was";
    }

    qputenv("TAVREL_BUS_DIR", folder().toLocal8Bit()); // named, and taken
    EXPECT_EQ(LocalBus::busFolder(), QString());
    LocalBusServer server;
    EXPECT_FALSE(server.listen("TFormVelmora", "Tavrel Video"));
}
