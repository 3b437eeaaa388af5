// SPDX-License-Identifier: GPL-3.0-or-later
// The replies of the video players taken apart from the bytes of each
// transport, without sockets.
#include "tavrel/control/replylines.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Passes the reads through one ReplyLines, so a line cut by a read can be finished by the next,
// and joins the replies in order of arrival.
QList<QByteArray> FeedAll(ReplyLines& lines, const QList<QByteArray>& reads) {
    QList<QByteArray> out;
    for (const QByteArray& read : reads)
        out += lines.feed(read);
    return out;
}

// QString::size() counts 16-bit units, hence the doubling for bytes. The terminating NUL is left
// out, so tests that need one append it themselves.
QByteArray Utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

// The cases cut the same kind of stream at awkward places. Empty lines yield no reply, an LF CR
// pair inside a reply stays part of it, and text without a line end is held back.
TEST(ReplyLines, EveryLineOfAReadIsOneReplyWhereverTheReadsAreCut) {
    const struct {
        const char* name;
        QList<QByteArray> reads;
        QList<QByteArray> replies;
    } cases[] = {
        {"several in one read", {"open 0\r\npict\r\n1234\r\n"}, {"open 0", "pict", "1234"}},
        {"a position and done together", {"1234\r\ndone\r\n"}, {"1234", "done"}},
        {"cut inside a word", {"do", "ne\r\n"}, {"done"}},
        {"cut inside the line end", {"pict\r", "\n12\r", "\n"}, {"pict", "12"}},
        {"LF CR inside a reply",
         {"errorCould not render in time:\n\r/a.mp4\r\n"},
         {"errorCould not render in time:\n\r/a.mp4"}},
        {"empty lines and extra CRs", {"\r\n\r\ndone\r\r\n", "\r\n"}, {"done"}},
        {"no line end yet", {"which0"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, since an unfinished line such as "which0" would otherwise
        // run into the next case.
        ReplyLines lines;
        EXPECT_EQ(FeedAll(lines, c.reads), c.replies);
    }
}

TEST(ReplyLines, AnEndlessLineIsDroppedWithoutGrowingAndTheNextReplyCounts) {
    ReplyLines lines;
    const QByteArray chunk(4096, '7');
    for (int i = 0; i < 100; ++i) { // 400 KiB with no line end
        EXPECT_TRUE(lines.feed(chunk).isEmpty());
        // The limit leaves room for one chunk on top of MaxReply, so the test does not depend on
        // whether the excess is cut before or after a read is added.
        EXPECT_LE(lines.buffered(), ReplyLines::MaxReply + chunk.size());
    }
    // The "77" is still the tail of the endless line, so it goes with it and "pict" is the first
    // reply. A hundred reads of one line count as a single drop.
    EXPECT_EQ(lines.feed("77\r\npict\r\n"), QList<QByteArray>{"pict"});
    EXPECT_EQ(lines.dropped(), 1);
    // A long line that arrives whole in one read is dropped too.
    EXPECT_EQ(lines.feed(QByteArray(ReplyLines::MaxReply + 1, 'x') + "\r\ndone\r\n"),
              QList<QByteArray>{"done"});
    EXPECT_EQ(lines.dropped(), 2);
}

TEST(ReplyPackets, TextBetweenStxAndEtxIsOneReply) {
    ReplyPackets packets;
    // Text before the STX is ignored, and "pi" waits for the next feed to complete it.
    EXPECT_EQ(packets.feed("noise\x02open 0\x03\x02pi"), QList<QByteArray>{"open 0"});
    // The length is given because the literal holds a NUL, at which a plain C string would end.
    EXPECT_EQ(packets.feed(QByteArray("c\0t\x03", 4)), QList<QByteArray>{"pict"}); // NUL dropped
    // A second STX starts the reply over, so "lost" disappears, and an empty packet yields
    // nothing. The literal is split because the "d" of "done" would be read as part of the hex
    // escape.
    EXPECT_EQ(packets.feed("\x02lost\x02"
                           "done\x03\x02\x03"),
              QList<QByteArray>{"done"});
    EXPECT_EQ(packets.feed("\x02" + QByteArray(ReplyLines::MaxReply + 1, 'x') + "\x03\x02ok\x03"),
              QList<QByteArray>{"ok"});
    // Just the overlong packet is counted; the noise, the restarted packet and the empty one are
    // not.
    EXPECT_EQ(packets.dropped(), 1);
}

TEST(BusReplyText, Utf16BlocksBecomeTrimmedEightBitText) {
    const QByteArray nul(2, '\0');
    EXPECT_EQ(BusReplyText(0, Utf16(" pict\r\n") + nul), QByteArray("pict"));
    EXPECT_EQ(BusReplyText(0, Utf16("open 1") + nul + Utf16("junk")), QByteArray("open 1"));
    // U+00E9 becomes the byte E9 and the euro sign U+20AC becomes 80, which Latin-1 could not
    // give.
    EXPECT_EQ(BusReplyText(0, Utf16(QString::fromUtf8("error/m\xc3\xa9"
                                                      "dia/\xe2\x82\xac.mp4"))),
              QByteArray("error/m\xe9"
                         "dia/\x80.mp4"));                                  // Windows-1252
    EXPECT_EQ(BusReplyText(0, Utf16("done") + "\x01"), QByteArray("done")); // odd length
    // A first argument other than 0 gives no reply, even with good text in the block.
    EXPECT_EQ(BusReplyText(1, Utf16("done") + nul), std::nullopt);
    // Text that is empty after trimming counts as no reply, not as an empty one.
    EXPECT_EQ(BusReplyText(0, Utf16(" \t") + nul), std::nullopt);
    EXPECT_EQ(BusReplyText(0, QByteArray()), std::nullopt);
}
