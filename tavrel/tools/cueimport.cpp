// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/tools/cueimport.h"

#include "common/win1252.h"
#include "tavrel/tools/cuefiletools.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace CueImport {

namespace {

// Turns a file of fixed-size records in one of three older layouts into a show in the current one.
// importFile refuses a target that is the old file, reads all the bytes, has layoutProblem check
// them and only then passes them through convertAll to CueFileTools::writeShow. For each record
// convert picks the field offsets by layout: B and C share commonPart, A has a reader of its own.
// Offsets are not checked while reading, so they must agree with recordSize and with the slots in
// stringsOf.
struct Reader {
    const std::uint8_t* p;
    int size; // bytes of the record: nothing is read past it

    QString str(int offset, int maxLength) const {
        // The byte at the offset is the length and the text follows it. The smallest of that byte,
        // the slot and the rest of the record wins: a length byte of 200 in a slot of 120 gives
        // 120 characters.
        const int length = std::min<int>({p[offset], maxLength, size - offset - 1});
        return fromWin1252(reinterpret_cast<const char*>(p + offset + 1), length);
    }
    qint32 i32(int offset) const {
        qint32 v;
        // The bytes are copied because the address need not be aligned for a qint32; the value is
        // taken in the machine's own byte order.
        std::memcpy(&v, p + offset, sizeof v);
        return v;
    }
};

// Fields common to the three layouts, and the defaults of A and B.
CueRecord commonPart(const Reader& in, const Settings& s) {
    CueRecord r;
    r.LevelR = in.i32(244);
    r.LevelL = in.i32(248);
    r.Level2R = in.i32(252);
    r.Level2L = in.i32(256);
    r.FadeIn = in.i32(260);
    r.Loop = in.str(264, 3);
    r.FadeTime = in.i32(268);
    r.Eq1 = in.i32(272);
    r.Eq2 = in.i32(276);
    r.Eq3 = in.i32(280);
    r.Eq4 = in.i32(284);
    r.Eq5 = in.i32(288);
    r.Reverb1 = in.i32(292);
    r.Reverb2 = in.i32(296);
    r.CueType = in.str(300, 1);
    r.Advance = in.str(302, 1);
    r.AutoPlay = in.str(304, 1);
    r.Description = in.str(0, 120);
    r.File = in.str(121, 120);
    r.TextColor = s.TextColor;
    r.BgndColor = s.BgndColor;
    // Card counts from 0 and never goes below it: Device 3 gives "2", while Device 1 and 0 both
    // give "0".
    r.Card = QString::number(std::max(s.Device - 1, 0));
    r.Action = QStringLiteral("0");
    return r;
}

CueRecord layoutA(const Reader& in, const Settings& s) {
    CueRecord r;
    r.Description = in.str(0, 100);
    // The length byte at 101 and up to 102 characters end at byte 203, just before the first level
    // at 204.
    r.File = in.str(101, 102);
    r.LevelR = in.i32(204);
    r.LevelL = in.i32(208);
    r.Level2R = in.i32(212);
    r.Level2L = in.i32(216);
    r.FadeIn = in.i32(220);
    r.Loop = in.str(224, 1);
    r.FadeTime = s.FadeDur;
    r.Reverb1 = -20;
    r.CueType = QString::number(s.CueType);
    r.Advance = QString::number(s.Advance);
    r.AutoPlay = QStringLiteral("0");
    r.TextColor = s.TextColor;
    r.BgndColor = s.BgndColor;
    r.Card = QString::number(std::max(s.Device - 1, 0));
    r.Action = QStringLiteral("0");
    return r;
}

CueRecord layoutC(const Reader& in, const Settings& s) {
    CueRecord r = commonPart(in, s);
    // From here on, the colours, Card and Action that commonPart took from the settings or set to
    // a fixed value are replaced by those in the record.
    r.TextColor = TColor(in.i32(308));
    r.BgndColor = TColor(in.i32(312));
    r.Power = in.str(316, 10);
    r.Speakers = in.i32(328);
    r.TriggerKey = in.i32(332);
    r.Card = in.str(340, 1);
    r.Action = in.str(342, 1);
    return r;
}

} // namespace

int recordSize(Layout layout) {
    switch (layout) {
    case Layout::A:
        return 328;
    case Layout::B:
        return 308;
    case Layout::C:
        return 352;
    }
    return 0;
}

QString openTitle(Layout layout) {
    switch (layout) {
    case Layout::A:
        return QStringLiteral("Select existing Tavrel file");
    case Layout::B:
        return QStringLiteral("Select existing Tavrel Stage file");
    case Layout::C:
        return QStringLiteral("Select existing Tavrel Studio file");
    }
    return {};
}

std::optional<Layout> layoutNamed(const QString& name) {
    const QString n = name.toUpper();
    if (n == QLatin1String("A")) return Layout::A;
    if (n == QLatin1String("B")) return Layout::B;
    if (n == QLatin1String("C")) return Layout::C;
    return std::nullopt;
}

CueRecord convert(Layout layout, const char* old, const Settings& s) {
    const Reader in{reinterpret_cast<const std::uint8_t*>(old), recordSize(layout)};
    CueRecord r = layout == Layout::A   ? layoutA(in, s)
                  : layout == Layout::B ? commonPart(in, s)
                                        : layoutC(in, s);
    // No layout reader sets these four fields, so they get the same values whatever the layout.
    r.Stereo = QStringLiteral("1");
    r.XFade = QStringLiteral("0");
    r.VideoW = r.VideoH = 100;
    return r;
}

std::vector<CueRecord> convertAll(Layout layout, const QByteArray& old, const Settings& s) {
    std::vector<CueRecord> records;
    const int size = recordSize(layout);
    // Only whole records are taken: 700 bytes of layout B give the records at 0 and 308, and the
    // last 84 bytes are left.
    for (qsizetype at = 0; at + size <= old.size(); at += size)
        records.push_back(convert(layout, old.constData() + at, s));
    return records;
}

namespace {

// The place of a length byte and the largest value it may hold.
struct Slot {
    int offset, maxLength;
};

// The short strings of each layout: a length byte beyond its slot is no
// record of that layout.
std::vector<Slot> stringsOf(Layout layout) {
    // These pairs repeat the arguments of the str calls in layoutA, commonPart and layoutC. A slot
    // changed there has to change here too, or the check no longer matches what is read.
    if (layout == Layout::A) return {{0, 100}, {101, 102}, {224, 1}};
    std::vector<Slot> strings = {{0, 120}, {121, 120}, {264, 3}, {300, 1}, {302, 1}, {304, 1}};
    if (layout == Layout::C) strings.insert(strings.end(), {{316, 10}, {340, 1}, {342, 1}});
    return strings;
}

} // namespace

QString layoutProblem(Layout layout, const QByteArray& old) {
    const int size = recordSize(layout);
    // An empty file needs its own test, since 0 leaves no remainder. The size test also keeps
    // every slot offset in the loop below inside the array.
    if (old.isEmpty() || old.size() % size != 0)
        return QStringLiteral("its size is no whole number of %1-byte records").arg(size);
    const auto strings = stringsOf(layout);
    // Without the unsigned cast, a length byte of 200 could count as -56 and pass. Records are
    // numbered from 1 in the message: byte 616 of layout B starts record 3.
    for (qsizetype at = 0; at < old.size(); at += size)
        for (const Slot& slot : strings)
            if (static_cast<unsigned char>(old[at + slot.offset]) > slot.maxLength)
                return QStringLiteral("record %1 is not of that layout").arg(at / size + 1);
    return {};
}

QString importFile(Layout layout, const QString& oldPath, const QString& newPath,
                   const Settings& s) {
    // canonicalFilePath is empty for a file that does not exist, so exists() keeps two missing
    // files from passing as the same one; a missing old file is then reported by open.
    const QFileInfo oldInfo(oldPath), newInfo(newPath);
    // The same file under another name (a link) is the same file.
    if (oldInfo.absoluteFilePath() == newInfo.absoluteFilePath() ||
        (newInfo.exists() && newInfo.canonicalFilePath() == oldInfo.canonicalFilePath()))
        return QStringLiteral("The New file and the Old file cannot be the same. Please try again "
                              "with a different name or location.");
    QFile old(oldPath);
    if (!old.open(QIODevice::ReadOnly))
        return "Could not open " + oldPath + ": " + old.errorString();
    const QByteArray bytes = old.readAll();
    if (const QString problem = layoutProblem(layout, bytes); !problem.isEmpty())
        return oldPath + " is not a cue file of that older layout: " + problem + '.';
    // Nothing is written before this point, so a refused import leaves whatever is at newPath as
    // it was.
    return CueFileTools::writeShow(newPath, convertAll(layout, bytes, s));
}

} // namespace CueImport
