// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the records of a show (every text field any bytes, every
// number any value), exported to CSV and to descriptions: no crash, one line
// per record and no other control character, and each CSV line reads back as
// properly quoted fields, as many as the header less the codes the table does
// not know, with the description and the file as they were (blanks for their
// control characters).
#include "common/win1252.h"
#include "csvline.h"
#include "tavrel/tools/cueexport.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "cueexport_fuzz: %s\n", what);
    std::abort();
}

QString blanked(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 0x20) c = ' ';
    return text;
}

bool knownCode(const QString& code, int count) {
    for (int n = 0; n < count; ++n)
        if (code == QString::number(n)) return true;
    return false;
}

// The lines of an export: CR LF after each, no other control character.
QList<QByteArray> lines(const QByteArray& text, size_t expected) {
    QList<QByteArray> out = text.split('\n');
    if (!out.takeLast().isEmpty()) fail("export does not end its last line");
    for (QByteArray& line : out) {
        if (!line.endsWith('\r')) fail("line end without CR");
        line.chop(1);
        for (char c : line)
            if (uchar(c) < 0x20) fail("control character inside a line");
    }
    if (size_t(out.size()) != expected) fail("not one line per record");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<CueRecord> records;
    for (size_t at = 0; at < size; at += CueRecord::Size) {
        CueRecord::Bytes bytes{};
        std::copy(data + at, data + std::min(size, at + CueRecord::Size), bytes.begin());
        records.push_back(CueRecord::fromBytes(bytes));
    }

    const QList<QByteArray> csv = lines(CueExport::csv(records), records.size() + 1);
    const int headerFields = int(CueExport::csvHeader().count(',')) + 1;
    for (size_t i = 0; i < records.size(); ++i) {
        const CueRecord& r = records[i];
        const std::optional<QStringList> fields = readCsvLine(fromWin1252(csv[qsizetype(i) + 1]));
        if (!fields) fail("CSV line does not read back");
        const int unknown = !knownCode(r.CueType.trimmed(), 5) + !knownCode(r.Advance, 6) +
                            !knownCode(QString::number(r.Speakers), 4);
        if (fields->size() != headerFields - unknown) fail("wrong number of CSV fields");
        if (fields->at(0) != blanked(r.Description) || fields->at(1) != blanked(r.File))
            fail("description or file changed");
    }

    (void)lines(CueExport::descriptions(records), records.size() + 1);
    return 0;
}
