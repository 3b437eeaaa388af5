// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/showformat.h"

#include "common/numeric.h"
#include "common/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {

constexpr int KeptBytes = 376; // every field up to and including TimeOffset

// The result of findCueField() is dereferenced at once, so the name must be one of the cue fields.
int offsetOf(const char* field) {
    return findCueField(QString::fromLatin1(field))->offset;
}

bool previousRecordMakesSense(const char* record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(record);
    // A text field starts with its length byte; a length beyond the field's maximum cannot come
    // from a real record.
    for (const CueField& f : cueFields())
        if (f.offset < KeptBytes && f.maxLength > 0 && p[f.offset] > f.maxLength) return false;
    static const int power = offsetOf("Power");
    // The length byte is at p[power] and the first character right after it, so an empty Power is
    // accepted whatever follows.
    if (p[power] > 0 && (p[power + 1] < '1' || p[power + 1] > '4')) return false;
    static const int trigger = offsetOf("TimeTrigger");
    if (p[trigger] > 1) return false;
    static const int offset = offsetOf("TimeOffset");
    float timeOffset;
    // Copied out byte by byte because a record inside the file's bytes need not be aligned for a
    // float.
    std::memcpy(&timeOffset, record + offset, sizeof timeOffset);
    return FormatGeneral(timeOffset).has_value();
}

} // namespace

CueFileFormat checkFormat(const CueRecord& first) {
    const auto start = FormatGeneral(first.StartTime);
    if (!start) return CueFileFormat::Foreign;
    // An exponent in the text marks a huge or tiny number. This is only a first guess from one
    // record; isPreviousLayout() confirms it.
    if (start->contains('E')) return CueFileFormat::PreviousLayout;
    if (!first.Power.isEmpty() && !QStringView(u"1234").contains(first.Power.front()))
        return CueFileFormat::Foreign;
    return CueFileFormat::Current;
}

bool isPreviousLayout(const QByteArray& bytes) {
    // Without the empty test a file of no bytes would pass, as the loop would find nothing wrong.
    // 760 bytes are two records; 416 leave a remainder of 36 and fail.
    if (bytes.isEmpty() || bytes.size() % PreviousRecordSize != 0) return false;
    for (qsizetype at = 0; at < bytes.size(); at += PreviousRecordSize)
        if (!previousRecordMakesSense(bytes.constData() + at)) return false;
    return true;
}

QString upgradedOldName(const QString& cuePath) {
    const QFileInfo info(cuePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    // Only a dot after the first character starts an extension: "show.cue" gives "show", while
    // ".show" stays whole.
    const QString stem = info.absolutePath() + '/' + (dot > 0 ? name.left(dot) : name);
    QString candidate = stem + ".313";
    // exists() follows links and is false for a link whose target is gone, so links are tested
    // separately to keep such a name from being taken.
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = stem + '.' + QString::number(n) + ".313";
    return candidate;
}

UpgradeResult upgradePreviousLayout(const QString& cuePath) {
    QFile old(cuePath);
    if (!old.open(QIODevice::ReadOnly))
        return {UpgradeResult::Failed, {}, "Could not open " + cuePath + ": " + old.errorString()};
    const QByteArray bytes = old.readAll();
    old.close();
    if (!isPreviousLayout(bytes)) return {UpgradeResult::NotPreviousLayout, {}, {}};

    const qsizetype n = bytes.size() / PreviousRecordSize;
    // Zero-filled beforehand, so the bytes after the first 376 of each new record are already
    // zero. Record 1 moves from offset 380 to 416, and the last 4 bytes of each old record are
    // dropped.
    QByteArray converted(n * CueRecord::Size, '\0');
    for (qsizetype i = 0; i < n; ++i)
        std::memcpy(converted.data() + i * CueRecord::Size,
                    bytes.constData() + i * PreviousRecordSize, KeptBytes);

    const QString oldName = upgradedOldName(cuePath);
    const QString failure = SafeFile::write(cuePath, converted, {oldName, true, {}});
    if (!failure.isEmpty()) return {UpgradeResult::Failed, {}, failure};
    return {UpgradeResult::Upgraded, oldName, {}};
}
