#include "tavrel/show/showformat.h"

#include "common/numeric.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

CueFileFormat checkFormat(const CueRecord& first) {
    const auto start = FormatGeneral(first.StartTime);
    if (!start) return CueFileFormat::Foreign;
    if (start->contains('E')) return CueFileFormat::PreviousLayout;
    if (!first.Power.isEmpty() && !QStringView(u"1234").contains(first.Power.front()))
        return CueFileFormat::Foreign;
    return CueFileFormat::Current;
}

QString upgradedOldName(const QString& cuePath) {
    const QFileInfo info(cuePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    return info.absolutePath() + '/' + stem + ".313";
}

QString upgradePreviousLayout(const QString& cuePath) {
    QFile old(cuePath);
    if (!old.open(QIODevice::ReadOnly))
        return "Could not open " + cuePath + ": " + old.errorString();
    const QByteArray bytes = old.readAll();
    old.close();

    const qsizetype n = bytes.size() / PreviousRecordSize;
    QByteArray converted(n * CueRecord::Size, '\0');
    constexpr int kept = 376; // every field up to and including TimeOffset
    for (qsizetype i = 0; i < n; ++i)
        std::memcpy(converted.data() + i * CueRecord::Size,
                    bytes.constData() + i * PreviousRecordSize, kept);

    const QString temp = cuePath + ".upgrading";
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(converted) != converted.size() || !out.flush()) {
        const QString why = "Could not write " + temp + ": " + out.errorString();
        out.close();
        QFile::remove(temp);
        return why;
    }
    out.close();

    const QString oldName = upgradedOldName(cuePath);
    if (QFile::exists(oldName) && !QFile::remove(oldName)) {
        QFile::remove(temp);
        return "Could not replace " + oldName;
    }
    if (!QFile::rename(cuePath, oldName)) {
        QFile::remove(temp);
        return "Could not rename " + cuePath + " to " + oldName;
    }
    if (!QFile::rename(temp, cuePath)) {
        QFile::rename(oldName, cuePath); // put the show back as it was
        return "Could not rename " + temp + " to " + cuePath;
    }
    return {};
}
