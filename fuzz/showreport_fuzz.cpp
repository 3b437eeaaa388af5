// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a show report file, read as tavrel-show reads it and turned
// into CSV: no crash; one line per record read, each of eight fields that
// read back with the record's texts (blanks for their control characters).
#include "csvline.h"
#include "tavrel/playback/showreport.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "showreport_fuzz: %s\n", what);
    std::abort();
}

QString blanked(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 0x20) c = ' ';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ShowReport.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const std::vector<GoRecord> records = readShowReport(path);

    QStringList lines = showReportCsv(records).split('\n');
    if (!lines.takeLast().isEmpty()) fail("CSV does not end its last line");
    if (size_t(lines.size()) != records.size() + 1) fail("not one CSV line per record");
    for (size_t i = 0; i < records.size(); ++i) {
        const GoRecord& r = records[i];
        const QString& line = lines[qsizetype(i) + 1];
        for (QChar c : line)
            if (c.unicode() < 0x20) fail("control character inside a CSV line");
        const std::optional<QStringList> fields = readCsvLine(line);
        if (!fields || fields->size() != 8) fail("CSV line does not read back as eight fields");
        if (fields->at(1) != blanked(r.source) || fields->at(3) != blanked(r.description) ||
            fields->at(4) != blanked(r.role))
            fail("CSV texts changed");
    }
    return 0;
}
