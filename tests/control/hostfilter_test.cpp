// SPDX-License-Identifier: GPL-3.0-or-later
// Who may connect: the AllowedHosts text parsed and peers matched against it,
// and the refusal lines kept from flooding the log.
#include "tavrel/control/hostfilter.h"

#include <gtest/gtest.h>

namespace {

// Builds a filter from a setting text and asks it about single peers, then looks at the problems
// it collected while parsing. A blank setting admits anyone, while one whose entries are all
// malformed admits nobody, so the two must stay distinct. The refusal log is tested apart from the
// filter, with the time passed in as a number so that no test has to wait.
struct Case {
    const char* setting;
    const char* peer;
    bool allowed;
};

TEST(HostFilter, PeersAreMatchedAgainstAddressesAndRanges) {
    // A /12 compares the first 12 bits: 172.16 to 172.31 share them and 172.32 does not. In the
    // mapped form the IPv4 part starts after 96 bits, so /104 there equals /8.
    const Case cases[] = {
        {"", "10.1.2.3", true}, // empty: anyone
        {" , ,", "10.1.2.3", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.1", "::ffff:127.0.0.1", true}, // a dual-stack server's IPv4 peer
        {"127.0.0.1", "::ffff:127.0.0.2", false},
        {"::ffff:127.0.0.1", "127.0.0.1", true},
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"192.168.1.9/24", "192.168.1.200", true}, // host bits of a range do not matter
        {"10.0.0.0/8, 172.16.0.0/12", "172.31.255.255", true},
        {"10.0.0.0/8, 172.16.0.0/12", "172.32.0.1", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        {"::ffff:10.0.0.0/104", "10.9.9.9", true}, // a mapped range is its IPv4 range
        {"::1", "::1", true},
        {"::1", "127.0.0.1", false},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"127.0.0.1", "::", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.peer);
        const HostFilter filter{QString::fromLatin1(c.setting)};
        EXPECT_EQ(filter.allows(QHostAddress(QString::fromLatin1(c.peer))), c.allowed);
        EXPECT_TRUE(filter.problems().isEmpty()) << filter.problems().join('\n').toStdString();
    }
}

TEST(HostFilter, MalformedEntriesAreReportedAndIgnoredButNeverOpenTheDoor) {
    const char* malformed[] = {"localhost",   "127.0.0",     "127.0.0.1.5",  "256.1.1.1",
                               "10.0.0.0/33", "10.0.0.0/",   "10.0.0.0/x",   "10.0.0.0/-1",
                               "::1/129",     "1.2.3.4/8/8", "fe80::1%eth0", "*"};
    for (const char* entry : malformed) {
        SCOPED_TRACE(entry);
        const HostFilter alone{QString::fromLatin1(entry)};
        EXPECT_FALSE(alone.allowsAnyone());
        EXPECT_FALSE(alone.allows(QHostAddress("127.0.0.1")));
        // One problem names the entry and the other says that no usable entry is left; beside a
        // valid address, below, only the first remains.
        ASSERT_EQ(alone.problems().size(), 2);
        EXPECT_TRUE(alone.problems()[0].contains(QString::fromLatin1(entry)));
        EXPECT_TRUE(alone.problems()[1].contains("every connection"));

        const HostFilter beside{"127.0.0.1, " + QString::fromLatin1(entry)};
        EXPECT_TRUE(beside.allows(QHostAddress("127.0.0.1")));
        EXPECT_FALSE(beside.allows(QHostAddress("127.0.0.2")));
        EXPECT_EQ(beside.problems().size(), 1);
    }
}

TEST(RefusalLog, AFloodWritesOneLinePerIntervalWithTheCountLeftOut) {
    RefusalLog log(10000);
    EXPECT_EQ(log.take("first", 5000), "first");
    EXPECT_EQ(log.take("second", 5001), "");
    EXPECT_EQ(log.take("third", 14999), "");
    // The interval counts from the last line written: 15000 - 5000 reaches 10000 exactly, which is
    // enough. The count covers "second" and "third" and then starts again, so "fifth" carries
    // none.
    EXPECT_EQ(log.take("fourth", 15000), "fourth (2 more refused since the last such line)");
    EXPECT_EQ(log.take("fifth", 40000), "fifth");
}

} // namespace
