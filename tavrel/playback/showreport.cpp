// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/showreport.h"

#include "common/safefile.h"
#include "common/writelog.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

// Writes fired cues as tab-separated lines, reads them back and exports them as CSV.
// showReportLine() and parseShowReportLine() must agree on the order of the eight fields, and the
// CSV header follows the same order. Tabs and line breaks inside texts become blanks here, because
// they would otherwise split a record into wrong fields or lines.
QString clean(QString s) {
    for (QChar& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// A negative time means not measured and is written as an empty field; the parser leaves such a
// field at -1, so the meaning survives the round trip.
QString number(double ms) {
    return ms < 0 ? QString() : QString::number(ms, 'f', 1);
}

// A text as one CSV field on one line: control characters (a report file
// edited elsewhere may hold a carriage return) become blanks, and a field with
// a separator or a quote is quoted.
QString csvField(const QString& s) {
    QString q = s;
    for (QChar& c : q)
        if (c.unicode() < 0x20) c = ' ';
    if (!q.contains(',') && !q.contains('"')) return q;
    // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b".
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

} // namespace

QString showReportLine(const GoRecord& r) {
    return QStringList{r.wall.toString(Qt::ISODateWithMs),
                       clean(r.source),
                       QString::number(r.cue),
                       clean(r.description),
                       clean(r.role),
                       number(r.delayMs),
                       number(r.clockMs),
                       number(r.periodMs)}
        .join('\t');
}

bool parseShowReportLine(const QString& line, GoRecord* r) {
    const QStringList f = line.split('\t');
    // split() keeps empty parts, so a line whose three times are empty still has eight fields.
    if (f.size() != 8) return false;
    // Filled apart from *r, so the caller's record stays untouched when a later field is rejected.
    GoRecord g;
    g.wall = QDateTime::fromString(f[0], Qt::ISODateWithMs);
    bool ok = false;
    g.cue = f[2].toInt(&ok);
    if (!g.wall.isValid() || !ok || g.cue < 1) return false;
    g.source = f[1];
    g.description = f[3];
    g.role = f[4];
    double* ms[] = {&g.delayMs, &g.clockMs, &g.periodMs};
    for (int i = 0; i < 3; ++i) {
        if (f[5 + i].isEmpty()) continue;
        *ms[i] = f[5 + i].toDouble(&ok);
        if (!ok || *ms[i] < 0) return false;
    }
    *r = g;
    return true;
}

bool ShowReportWriter::append(const GoRecord& r) {
    const QString failure = SafeFile::append(path_, (showReportLine(r) + '\n').toUtf8());
    // warned_ is never reset, so a writer logs its first failure only, though each failed call
    // still returns false.
    if (!failure.isEmpty() && !warned_) {
        warned_ = true;
        LogAt(0, "The show report cannot be written: " + failure);
    }
    return failure.isEmpty();
}

std::vector<GoRecord> readShowReport(const QString& path, int* skipped) {
    std::vector<GoRecord> out;
    int bad = 0;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            QString line = QString::fromUtf8(f.readLine(64 * 1024));
            // Only line ends are cut. Trimming the whole line would also remove the trailing tabs
            // of empty times and spoil the field count.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (line.trimmed().isEmpty()) continue;
            GoRecord r;
            if (parseShowReportLine(line, &r))
                out.push_back(r);
            else
                ++bad;
        }
    }
    // A file that cannot be opened gives an empty list and a count of 0.
    if (skipped) *skipped = bad;
    return out;
}

QString showReportCsv(const std::vector<GoRecord>& records) {
    QString csv = QStringLiteral("time,source,cue,description,role,delay_ms,clock_ms,period_ms\n");
    for (const GoRecord& r : records)
        csv += QStringList{r.wall.toString(Qt::ISODateWithMs),
                           csvField(r.source),
                           QString::number(r.cue),
                           csvField(r.description),
                           csvField(r.role),
                           number(r.delayMs),
                           number(r.clockMs),
                           number(r.periodMs)}
                   .join(',') +
               '\n';
    return csv;
}
