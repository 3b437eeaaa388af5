// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Who may connect to the program's listening servers and send to its OSC
// port: the setting AllowedHosts, a comma-separated list of addresses
// ("192.168.1.20", "::1") and ranges ("192.168.1.0/24", "fd00::/8").
//
// An empty setting lets anyone in. An entry that is neither an address nor a
// range is ignored and reported by problems(); a list whose entries are all
// such lets no one in (a typing error must not open the door). A peer that
// arrives as an IPv4-mapped IPv6 address (::ffff:a.b.c.d) is matched in its
// IPv4 form.
class HostFilter {
public:
    HostFilter() = default; // anyone
    explicit HostFilter(const QString& setting);

    bool allows(const QHostAddress& peer) const;
    bool allowsAnyone() const { return anyone_; }
    // What is wrong with the setting, one line each, for the log.
    const QStringList& problems() const { return problems_; }

    // The address as the log shows it: mapped IPv4 in its IPv4 form.
    static QHostAddress plain(const QHostAddress& address);

private:
    struct Range {
        QHostAddress network;
        int prefix = 0;
    };
    static bool parseEntry(const QString& entry, Range& range);

    QList<Range> ranges_;
    bool anyone_ = true;
    QStringList problems_;
};

// Refusals for the log without letting a flood fill it: the first refusal is
// written at once, later ones at most once per interval, each with the
// number left out since the last line written.
class RefusalLog {
public:
    explicit RefusalLog(qint64 intervalMs = 10000) : intervalMs_(intervalMs) { clock_.start(); }

    // The line to write for a refusal at `nowMs` (a monotonic clock), or an
    // empty text when it is to be left out.
    QString take(const QString& line, qint64 nowMs);
    // The same on the monotonic clock started with this object.
    QString take(const QString& line) { return take(line, clock_.elapsed()); }

private:
    qint64 intervalMs_;
    QElapsedTimer clock_;
    qint64 lastMs_ = 0;
    bool written_ = false;
    int leftOut_ = 0;
};
