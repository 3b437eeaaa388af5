// SPDX-License-Identifier: GPL-3.0-or-later
// The GO record: every firing in the show report with its source, role and
// the delay to its first sounding frame; the report read back and as CSV.
#include "playbackfixture.h"

#include <QFile>

class GoRecordTest : public PlaybackTest {};

TEST_F(GoRecordTest, EachFiringIsRecordedWithSourceRoleAndDelay) {
    load({{{Col::File, constWav("a.wav", 2)}, {Col::CueType, "2"}, {Col::Advance, "2"}},
          {{Col::File, constWav("b.wav", 2)}, {Col::CueType, "0"}, {Col::AutoPlay, "1"}},
          {{Col::File, "0"}, {Col::FadeIn, "10"}},
          {{Col::File, constWav("d.wav", 2)}, {Col::CueType, "2"}, {Col::TriggerKey, "5"}}});
    ShowReportWriter report(dir.path("ShowReport.txt"));
    pb->showReport = &report;
    pb->describeCue = [](int row) { return "Q" + QString::number(row + 1); };
    select(0);
    pb->btnPlayClick(); // cue 1, and the advance plays cue 2 by itself
    run(200);
    select(2); // (an F key prepares the selected row again: cue 2 would play again)
    pb->PlayFkey(5);
    run(200);
    pb->playKey("space bar");
    run(200);

    int skipped = -1;
    const auto records = readShowReport(report.path(), &skipped);
    EXPECT_EQ(skipped, 0);
    ASSERT_EQ(records.size(), 4u);
    const struct {
        const char* source;
        int cue;
        const char* role;
        bool sounds;
    } want[] = {{"Play button", 1, "Independent", true},
                {"advance", 2, "Normal", true},
                {"F key", 4, "Independent", true},
                {"play key", 3, "wait", false}};
    const double period = device->periodFrames() * 1000.0 / 44100;
    for (size_t i = 0; i < records.size(); ++i) {
        const GoRecord& r = records[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.source, want[i].source);
        EXPECT_EQ(r.cue, want[i].cue);
        EXPECT_EQ(r.description, "Q" + QString::number(want[i].cue));
        EXPECT_EQ(r.role, want[i].role);
        if (!want[i].sounds) {
            EXPECT_LT(r.delayMs, 0);
            continue;
        }
        // The card pulled by hand renders the next period right after the
        // command: the first frame is that period's first, heard a period on.
        EXPECT_NEAR(r.delayMs, period, 0.051);
        EXPECT_NEAR(r.periodMs, period, 0.051);
        EXPECT_GE(r.clockMs, r.periodMs);
    }
}

TEST(ShowReport, LinesRoundTripBadLinesAreSkippedAndCsvIsQuoted) {
    TestDir dir;
    const QString path = dir.path("ShowReport.txt");
    ShowReportWriter w(path);
    GoRecord a;
    a.wall = QDateTime::fromString("2026-12-15T20:15:01.250", Qt::ISODateWithMs);
    a.source = "play key";
    a.cue = 12;
    a.description = "Thunder, \"big\"\tone";
    a.role = "Normal";
    a.delayMs = 11.6;
    a.clockMs = 9.87;
    a.periodMs = 5.8;
    ASSERT_TRUE(w.append(a));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("garbage line\n\t\t\t\t\t\t\t\n2026-12-15T20:15:02.000\tOSC\t0\tx\ty\t\t\t\n");
    f.close();
    GoRecord b = a;
    b.source = "OSC";
    b.role = "wait";
    b.delayMs = b.clockMs = b.periodMs = -1;
    ASSERT_TRUE(w.append(b));

    int skipped = 0;
    const auto back = readShowReport(path, &skipped);
    EXPECT_EQ(skipped, 2); // the blank line is no line; cue 0 is no cue
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].wall, a.wall);
    EXPECT_EQ(back[0].description, "Thunder, \"big\" one"); // a tab would split the line
    EXPECT_DOUBLE_EQ(back[0].clockMs, 9.9);
    EXPECT_LT(back[1].delayMs, 0);
    EXPECT_EQ(showReportCsv(back),
              "time,source,cue,description,role,delay_ms,clock_ms,period_ms\n"
              "2026-12-15T20:15:01.250,play key,12,\"Thunder, \"\"big\"\" one\",Normal,11.6,9.9,"
              "5.8\n"
              "2026-12-15T20:15:01.250,OSC,12,\"Thunder, \"\"big\"\" one\",wait,,,\n");
    EXPECT_TRUE(readShowReport(dir.path("none.txt")).empty());
}

// A report file edited or damaged elsewhere may hold a carriage return or
// other control characters inside a line: each record stays one CSV line.
TEST(ShowReport, ControlCharactersInAReportLineStayInsideOneCsvLine) {
    TestDir dir;
    const QString path = dir.write(
        "ShowReport.txt", QByteArray("2026-12-15T20:15:01.250\tOSC\r\t3\tone\rtwo,\0three\tNormal"
                                     "\t\t\t\n",
                                     56));
    const auto records = readShowReport(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(showReportCsv(records),
              "time,source,cue,description,role,delay_ms,clock_ms,period_ms\n"
              "2026-12-15T20:15:01.250,OSC ,3,\"one two, three\",Normal,,,\n");
}
