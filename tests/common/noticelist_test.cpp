// SPDX-License-Identifier: GPL-3.0-or-later
// The notice list behind the window's notice area, and the input queue that
// carries out what peers send.
#include "common/noticelist.h"
#include "common/remoteinput.h"
#include "support/testapp.h"

#include <gtest/gtest.h>

namespace {

// Checks how notices are merged, ordered, bounded and shown as one line, and how queued input is
// carried out later from the event loop. The helper turns a list into plain strings, newest first
// as the list holds them, with " x2" and so on for repeats, so that one comparison covers order,
// text and count.
QStringList texts(const NoticeList& list) {
    QStringList out;
    for (const Notice& n : list.items())
        out << n.text + (n.count > 1 ? QStringLiteral(" x%1").arg(n.count) : QString());
    return out;
}

TEST(NoticeList, NewestFirstRepeatsCountedAndMovedUpBoundedDismissed) {
    NoticeList list;
    int changes = 0;
    // Counts the change callbacks; the total is checked at the end of the test.
    list.changed = [&] { ++changes; };
    const QDateTime t0(QDate(2026, 12, 19), QTime(20, 14, 3));
    list.add({"Network Communications", "Main Video player is Connected.     "}, t0);
    list.add({"Check Net Video", "#1 Player reports: No file", DialogKind::Error}, t0);
    // Repeats the first notice without its trailing blanks and 5 s later. The kind is given here
    // and left out there, so the two merge only if the default counts as Information.
    list.add({"Network Communications", "Main Video player is Connected.", DialogKind::Information},
             t0.addSecs(5));
    EXPECT_EQ(texts(list),
              QStringList({"Main Video player is Connected. x2", "#1 Player reports: No file"}))
        << "the same text (blanks aside) is counted and comes to the top";
    EXPECT_EQ(list.items().front().time, t0.addSecs(5));
    // The line shows the time of the latest repeat, 20:14:03 + 5 s, not that of the first.
    EXPECT_EQ(noticeLine(list.items().front()),
              "20:14:08  Network Communications: Main Video player is Connected. (2 times)");
    // The same words as an error are another notice.
    list.add({"Check Net Video", "#1 Player reports: No file", DialogKind::Warning}, t0);
    EXPECT_EQ(list.items().size(), 3u);

    // Ten more than fit: the three earlier notices and errors 0 to 9 are pushed out, leaving error
    // 10 to error Limit + 9.
    for (int i = 0; i < NoticeList::Limit + 10; ++i)
        list.add({"Check Net Video", QStringLiteral("error %1").arg(i)}, t0);
    EXPECT_EQ(int(list.items().size()), NoticeList::Limit);
    EXPECT_EQ(list.items().front().text, QStringLiteral("error %1").arg(NoticeList::Limit + 9));
    EXPECT_EQ(list.items().back().text, "error 10") << "the oldest go first";

    list.dismiss(list.items().front().id);
    EXPECT_EQ(list.items().front().text, QStringLiteral("error %1").arg(NoticeList::Limit + 8));
    list.clear();
    EXPECT_TRUE(list.empty());
    // Three adds, the warning, Limit + 10 errors, then dismiss and clear. A repeat counts as one
    // change, and dropping the oldest during an add doesn't count as another.
    EXPECT_EQ(changes, 3 + 1 + NoticeList::Limit + 10 + 2);
}

TEST(NoticeList, LineEndsInATextShowOnOneLine) {
    // Each run of line ends and blanks becomes a single space, whether it is "\r\n " or "\n\r".
    // With a count of 1 the line carries no "(2 times)" ending.
    Notice n{1,
             "Check Lighting Cues",
             "Tavrel Lighting reports:\r\n cue 4\n\runknown",
             DialogKind::Error,
             QDateTime(QDate(2026, 1, 1), QTime(1, 2, 3)),
             1};
    EXPECT_EQ(noticeLine(n),
              "01:02:03  Check Lighting Cues: Tavrel Lighting reports: cue 4 unknown");
}

// The read handler only pushes; the items run from the event loop, a few a
// turn, in order; beyond the capacity they are dropped and counted.
TEST(RemoteInput, ItemsRunFromTheEventLoopAFewATurnInOrderBounded) {
    testApp();
    QStringList ran;
    // Room for 100 waiting items, and up to 8 run in a turn.
    RemoteInput input(
        "Test", [&](const RemoteInput::Item& i) { ran << i.bytes; }, 100, 8);
    for (int i = 0; i < 120; ++i)
        input.push(QByteArray::number(i));
    EXPECT_TRUE(ran.isEmpty()) << "nothing runs inside the read handler";
    EXPECT_EQ(input.pending(), 100u);
    // 120 pushed into room for 100: the newest are refused, not the oldest, which is why the last
    // item run is "99" below.
    EXPECT_EQ(input.dropped(), 20);
    QCoreApplication::processEvents();
    EXPECT_GE(ran.size(), 1);
    // Twice the limit is allowed, since one processEvents call may take in a second turn.
    EXPECT_LE(ran.size(), 8 * 2) << "a turn does a bounded amount of work";
    // 100 items at 8 a turn need 13 turns; the cap on passes makes a stuck queue fail the test
    // instead of hanging it.
    for (int i = 0; i < 100 && input.pending() > 0; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(ran.size(), 100);
    EXPECT_EQ(ran.front(), "0");
    EXPECT_EQ(ran.back(), "99");
}

} // namespace
