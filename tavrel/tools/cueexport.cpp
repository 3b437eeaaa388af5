// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/tools/cueexport.h"

#include "common/numeric.h"
#include "common/win1252.h"
#include "tavrel/show/backup.h"
#include "tavrel/show/cuedata.h"
#include "tavrel/show/cuelistrow.h"

#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace CueExport {

namespace {

// A record's text on one line: every control character (line ends, NUL,
// tabs) becomes a blank, so each cue stays one line of the export.
QString oneLine(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20) c = QLatin1Char(' ');
    return out;
}

// Control characters are blanked first, then quotes are doubled, so say "go" comes out as "say
// ""go""" and reads back as one field.
QString quoted(const QString& text) {
    return '"' + oneLine(text).replace('"', QStringLiteral("\"\"")) + '"';
}

// A field that is usually bare: quoted only when it holds a separator or a
// quote, so it still reads back as one field.
QString field(const QString& text) {
    const QString line = oneLine(text);
    if (line.contains(',') || line.contains('"')) return quoted(line);
    return line;
}

QString yesNo(bool yes) {
    return yes ? QStringLiteral("Yes") : QStringLiteral("No");
}

// The name a code has in the table, or nothing for a code it does not list.
std::optional<QString> named(const QString& code, std::initializer_list<const char*> names) {
    bool ok = false;
    const int n = code.toInt(&ok);
    // Comparing with the number written back refuses spellings that toInt accepts but the table
    // does not hold, such as "01" or "+1". The range test then keeps the index inside the names.
    if (!ok || code != QString::number(n) || n < 0 || n >= int(names.size())) return std::nullopt;
    return QString::fromLatin1(names.begin()[n]);
}

// The first character is the action digit and the rest is the text: "2Amp" becomes "Amp Off@Strt".
// A first character outside 1 to 4 is dropped and adds no suffix.
QString powerText(const QString& power) {
    if (power.isEmpty()) return {};
    static const char* actions[] = {" On@Strt", " Off@Strt", " On@End", " Off@End"};
    const QChar digit = power.front();
    const QString suffix = digit >= '1' && digit <= '4'
                               ? QString::fromLatin1(actions[digit.unicode() - '1'])
                               : QString();
    return power.mid(1) + suffix;
}

} // namespace

QByteArray csvHeader() {
    return "Cue Name, Cue Sound File, SVR, SVL, EVR, EVL, Cross, Loop, EQ1, EQ2, EQ3, EQ4, EQ5, "
           "RB1, RB2, Fade, A-Fade, Type, Advance, A-Play, Spkrs, F key, Output, Power";
}

// The fields are appended in the order of the titles in csvHeader, so a change to one needs the
// same change in the other.
QString csvLine(const CueRecord& r) {
    const CueData::Row cells = cueDataRow(r);
    QStringList fields{quoted(r.Description), quoted(r.File)};
    for (int col = Col::LevelL; col <= Col::FadeIn; ++col)
        fields << cells[size_t(col)];
    // Every text but "0" counts as Yes here, an empty one included.
    fields << yesNo(r.Loop != QLatin1String("0"));
    for (int col = Col::Eq1; col <= Col::Reverb2; ++col)
        fields << cells[size_t(col)];
    // The sign of FadeTime carries the A-Fade flag: -5 gives the fields 5 and Yes. Widening to 64
    // bits before qAbs keeps even the lowest 32-bit value representable.
    fields << QString::number(qAbs(qint64(r.FadeTime))) << yesNo(r.FadeTime < 0);
    const QString type = cells[Col::CueType];
    // A code without a name adds no field at all, so the fields after it move one column to the
    // left in that row.
    for (const auto& value : {named(type, {"Norm", "Bkgd", "Inde", "DVD", "Video"}),
                              named(r.Advance, {"None", "End", "Start", "Fade", "Pause", "Load"})})
        if (value) fields << *value;
    fields << yesNo(r.AutoPlay != QLatin1String("0"));
    if (const auto speakers =
            named(QString::number(r.Speakers), {"All", "Front", "Rear", "Center"}))
        fields << *speakers;
    fields << cueListRow(0, r, false).label << field(r.Card) << field(powerText(cells[Col::Power]));
    return fields.join(',');
}

QByteArray csv(const std::vector<CueRecord>& records) {
    QByteArray out = csvHeader() + "\r\n";
    for (const CueRecord& r : records)
        out += toWin1252(csvLine(r)) + "\r\n";
    return out;
}

QByteArray descriptions(const std::vector<CueRecord>& records) {
    QByteArray out = "Next Track\r\n";
    for (const CueRecord& r : records) {
        const QString line = IsNumeric(r.File) ? r.Description : r.Description + "  --  " + r.File;
        // The blanking runs on the joined text, so a line end inside File cannot split the entry
        // either.
        out += toWin1252(oneLine(line)) + "\r\n";
    }
    return out;
}

QString descriptionsPath(const QString& cuePath) {
    return QFileInfo(cuePath).absoluteFilePath() + ".txt";
}

QString csvPath(const QString& cuePath) {
    const QFileInfo info(cuePath);
    return info.absolutePath() + '/' + CueBackup::baseName(info.fileName()) + ".csv";
}

} // namespace CueExport
