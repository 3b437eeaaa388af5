// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/hostfilter.h"

#include <QRegularExpression>

// Turns a comma-separated text into address ranges, tests peers against them, and thins out log
// lines about refused peers. The constructor parses the text once, and allows() then only walks
// the stored ranges. Entries and peers both go through plain(), so an IPv4 peer seen through an
// IPv6 socket is compared in the same form as the stored range. RefusalLog stands apart and is
// driven by the time passed to take().
HostFilter::HostFilter(const QString& setting) {
    int entries = 0;
    for (const QString& part : setting.split(QLatin1Char(','))) {
        const QString entry = part.trimmed();
        if (entry.isEmpty()) continue;
        ++entries;
        Range range;
        if (parseEntry(entry, range))
            ranges_.append(range);
        else
            problems_ << QStringLiteral("AllowedHosts: \"%1\" is not an address or an address "
                                        "range; it is ignored")
                             .arg(entry);
    }
    // Blank parts are not counted, so a text of only commas and spaces lets anyone in, while a
    // single bad entry leaves no ranges and refuses everybody.
    anyone_ = entries == 0;
    if (entries > 0 && ranges_.isEmpty())
        problems_ << QStringLiteral("AllowedHosts holds no valid entry: every connection and "
                                    "OSC message from outside is refused");
}

// "address" or "address/prefix"; the address strictly in its full form.
bool HostFilter::parseEntry(const QString& entry, Range& range) {
    // setAddress() also takes shortened IPv4 forms such as "10.1", so four groups are demanded
    // here; the 0..255 limit is left to setAddress().
    static const QRegularExpression ipv4(
        QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    static const QRegularExpression digits(QStringLiteral("^\\d{1,3}$"));
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    const QString text = slash < 0 ? entry : entry.left(slash);
    const bool looksIpv4 = ipv4.match(text).hasMatch();
    if (!looksIpv4 && !text.contains(QLatin1Char(':'))) return false;
    QHostAddress address;
    if (!address.setAddress(text) || !address.scopeId().isEmpty()) return false;
    // Must be noted before the address is converted: a mapped entry's prefix counts from 128 bits,
    // so /104 becomes 8, and one under 96 goes negative and is refused.
    const bool wasMapped = address.protocol() == QAbstractSocket::IPv6Protocol &&
                           plain(address).protocol() == QAbstractSocket::IPv4Protocol;
    address = plain(address);
    const int bits = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    int prefix = bits;
    if (slash >= 0) {
        const QString p = entry.mid(slash + 1);
        if (!digits.match(p).hasMatch()) return false;
        prefix = p.toInt();
        if (wasMapped) prefix -= 96; // ::ffff:a.b.c.d/120 is a.b.c.d/24
        if (prefix < 0 || prefix > bits) return false;
    }
    range = {address, prefix};
    return true;
}

QHostAddress HostFilter::plain(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) return QHostAddress(v4);
    return address;
}

bool HostFilter::allows(const QHostAddress& peer) const {
    if (anyone_) return true;
    QHostAddress address = plain(peer);
    // Entries with a scope are refused, so the peer's scope is dropped to match: fe80::1%eth0 is
    // compared as fe80::1.
    address.setScopeId(QString());
    for (const Range& r : ranges_)
        if (address.isInSubnet(r.network, r.prefix)) return true;
    return false;
}

// With an interval of 10000, refusals at 0, 4000, 8000 and 10000 ms give a plain line, two empty
// texts, then a line counting 2 more. written_ is needed because lastMs_ starts at 0, which would
// otherwise hold back a first refusal made early.
QString RefusalLog::take(const QString& line, qint64 nowMs) {
    if (written_ && nowMs - lastMs_ < intervalMs_) {
        ++leftOut_;
        return {};
    }
    QString text = line;
    if (leftOut_ > 0)
        text += QStringLiteral(" (%1 more refused since the last such line)").arg(leftOut_);
    written_ = true;
    lastMs_ = nowMs;
    leftOut_ = 0;
    return text;
}
