#include "common/writelog.h"
#include "support/testdir.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(WriteLog, AppendsTimedLinesToLogFileInTheCurrentFolder) {
    TestDir dir;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.root());
    WriteLog("Parsing Cue 3, Bkgd= 0");
    SetLogLevel(1);
    LogAt(2, "not at level 1");
    LogAt(1, "Cue parsed.");
    SetLogLevel(0);
    QDir::setCurrent(saved);
    const QStringList lines =
        QString::fromUtf8(dir.read("LogFile.txt")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d - Parsing Cue 3, Bkgd= 0$")
                    .match(lines[0])
                    .hasMatch())
        << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].endsWith(" - Cue parsed."));
}
