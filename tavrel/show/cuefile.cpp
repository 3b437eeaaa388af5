#include "tavrel/show/cuefile.h"

#include "common/numeric.h"

bool isCueReference(const CueRecord& r) {
    const QString type = r.CueType.trimmed();
    if (type == QLatin1String("6") || type == QLatin1String("7") || type == QLatin1String("9"))
        return false;
    return IsNumeric(r.File);
}

namespace {

// Adds `delta` to the cue number in File when `affected` says so. Files that
// are numeric but no whole number ("1.5", "(3)") are left as they are.
template <typename Pred> void shiftReference(CueRecord& r, int delta, Pred affected) {
    if (isCueReference(r)) {
        if (const auto m = ParseInt(r.File); m && affected(*m))
            r.File = QString::number(*m + delta).left(120);
    }
    if (r.TimeTrigger && affected(r.TimeRefCue)) r.TimeRefCue += delta;
}

QString ioError(const QFile& f, const char* what, const QString& reason) {
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), f.fileName(), reason);
}

QString ioError(const QFile& f, const char* what) {
    return ioError(f, what, f.errorString());
}

} // namespace

void renumberForInsert(CueRecord& r, int k) {
    shiftReference(r, +1, [k](int m) { return m > k; });
}

void renumberForDelete(CueRecord& r, int b) {
    shiftReference(r, -1, [b](int m) { return m >= b; });
}

bool CueFile::open(const QString& path, bool create) {
    close();
    if (!create && !QFile::exists(path)) return false;
    file_.setFileName(path);
    readOnlyReason_.clear();
    if (file_.open(QIODevice::ReadWrite)) return true;
    // A show on a read-only medium still plays; changing it reports the failure.
    readOnlyReason_ = file_.errorString();
    return !create && file_.open(QIODevice::ReadOnly);
}

void CueFile::failIfReadOnly(const char* what) const {
    if (isReadOnly())
        throw CueFileError(
            ioError(file_, what, "the file is read-only (" + readOnlyReason_ + ')').toStdString());
}

void CueFile::close() {
    if (file_.isOpen()) {
        file_.flush();
        file_.close();
    }
}

qint64 CueFile::byteSize() const {
    return file_.isOpen() ? file_.size() : 0;
}

int CueFile::count() const {
    return int(byteSize() / CueRecord::Size);
}

CueRecord CueFile::read(int i) const {
    auto& f = const_cast<QFile&>(file_);
    CueRecord::Bytes bytes;
    if (i < 0 || i >= count() || !f.seek(qint64(i) * CueRecord::Size) ||
        f.read(reinterpret_cast<char*>(bytes.data()), CueRecord::Size) != CueRecord::Size)
        throw CueFileError(ioError(file_, "Could not read record").toStdString());
    return CueRecord::fromBytes(bytes);
}

std::vector<CueRecord> CueFile::readAll() const {
    auto& f = const_cast<QFile&>(file_);
    const int n = count();
    if (!f.seek(0)) throw CueFileError(ioError(file_, "Could not read").toStdString());
    const QByteArray all = f.read(qint64(n) * CueRecord::Size);
    if (all.size() != qint64(n) * CueRecord::Size)
        throw CueFileError(ioError(file_, "Could not read").toStdString());
    std::vector<CueRecord> records;
    records.reserve(size_t(n));
    const auto* p = reinterpret_cast<const std::uint8_t*>(all.constData());
    for (int i = 0; i < n; ++i)
        records.push_back(CueRecord::fromBytes(std::span<const std::uint8_t, CueRecord::Size>(
            p + qint64(i) * CueRecord::Size, CueRecord::Size)));
    return records;
}

void CueFile::write(int i, const CueRecord& r) {
    failIfReadOnly("Could not write record");
    const CueRecord::Bytes bytes = r.toBytes();
    if (i < 0 || i > count() || !file_.seek(qint64(i) * CueRecord::Size) ||
        file_.write(reinterpret_cast<const char*>(bytes.data()), CueRecord::Size) !=
            CueRecord::Size)
        throw CueFileError(ioError(file_, "Could not write record").toStdString());
}

void CueFile::truncate(int records) {
    failIfReadOnly("Could not cut");
    file_.flush();
    if (!file_.resize(qint64(records) * CueRecord::Size))
        throw CueFileError(ioError(file_, "Could not cut").toStdString());
}

void CueFile::flush() {
    if (!file_.flush()) throw CueFileError(ioError(file_, "Could not write").toStdString());
}

void CueFile::openGap(int k) {
    const int n = count();
    for (int i = n - 1; i >= k; --i) {
        CueRecord r = read(i);
        renumberForInsert(r, k);
        write(i + 1, r);
    }
    flush();
}

void CueFile::closeGap(int k) {
    const int n = count();
    for (int i = k + 1; i < n; ++i) {
        CueRecord r = read(i);
        renumberForDelete(r, k + 1);
        write(i - 1, r);
    }
    truncate(std::max(n - 1, 0));
}
