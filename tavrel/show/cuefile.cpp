// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/cuefile.h"

#include "common/numeric.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

// Stores a show as fixed-size records in a flat file and keeps the references between cues right
// when records move. Single records are written in place at row * CueRecord::Size. The commands
// that move records read the whole show, change it in memory through the free functions and hand
// the result to rewrite, so the disk is not touched until the new list is complete. Failed reads
// and writes throw CueFileError, whereas open answers with false.
bool CueFile::tooLarge(const QString& path) {
    // A missing file has size 0 and passes; the failure then shows on opening it.
    return QFileInfo(path).size() > MaxBytes;
}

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
    // The number in File and the time-line reference are shifted independently, so one record can
    // have both changed. TimeRefCue is left alone while TimeTrigger is off.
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

// The message for a failed system call, with errno's reason.
std::string systemError(const QFile& f, const char* what) {
    // errno is read here, so this must be called right after the failed system call, before
    // another call can change it.
    return ioError(f, what, QString::fromLocal8Bit(std::strerror(errno))).toStdString();
}

} // namespace

// k is a row counted from 0 and m a cue number counted from 1, so m > k means the cue at row k or
// a later one. With k = 2, reference 2 stays and 3 becomes 4.
void renumberForInsert(CueRecord& r, int k) {
    shiftReference(r, +1, [k](int m) { return m > k; });
}

// With b = 3, reference 4 becomes 3 and 2 stays. A reference to the deleted cue itself becomes 2,
// the cue before it.
void renumberForDelete(CueRecord& r, int b) {
    shiftReference(r, -1, [b](int m) { return m >= b; });
}

bool CueFile::open(const QString& path, bool create) {
    close();
    // Opening for writing would create a missing file, so its existence is checked first.
    if (!create && !QFile::exists(path)) return false;
    file_.setFileName(path);
    readOnlyReason_.clear();
    // Unbuffered: every write reaches the system at once, so a failure is seen
    // (with its reason) by the write that caused it.
    if (file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return true;
    // A show on a read-only medium still plays; changing it reports the failure.
    readOnlyReason_ = file_.errorString();
    // The reason was saved above because this second open resets the file's error. With `create`
    // there is no read-only fallback.
    return !create && file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void CueFile::failIfReadOnly(const char* what) const {
    if (isReadOnly())
        throw CueFileError(
            ioError(file_, what, "the file is read-only (" + readOnlyReason_ + ')').toStdString());
}

void CueFile::close() {
    if (file_.isOpen()) file_.close();
}

// A closed file has length 0, so count() is 0 and read() throws for every row.
qint64 CueFile::byteSize() const {
    return file_.isOpen() ? file_.size() : 0;
}

int CueFile::count() const {
    // The division drops an incomplete tail: 1000 bytes hold 2 records of 416, with 168 bytes left
    // over.
    return int(byteSize() / CueRecord::Size);
}

CueRecord CueFile::read(int i) const {
    // Reading moves the file position but not the show's content, so the method can stay const.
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
    // A short read is an error, so the caller never gets part of a show.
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
    // Row count() appends, starting where the whole records end and so over any incomplete tail. A
    // row beyond it would leave a hole.
    if (i < 0 || i > count())
        throw CueFileError(
            ioError(file_, "Could not write record", "no such record").toStdString());
    const char* p = reinterpret_cast<const char*>(bytes.data());
    qint64 at = qint64(i) * CueRecord::Size;
    qint64 left = CueRecord::Size;
    while (left > 0) {
        // pwrite may take fewer bytes than asked, so the loop goes on with the rest. An
        // interrupted call is repeated; a result of 0 counts as failure, or the loop might not
        // end.
        const ssize_t done = ::pwrite(file_.handle(), p, size_t(left), off_t(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) throw CueFileError(systemError(file_, "Could not write record"));
        p += done;
        at += done;
        left -= done;
    }
}

void CueFile::truncate(int records) {
    failIfReadOnly("Could not cut");
    if (::ftruncate(file_.handle(), off_t(qint64(records) * CueRecord::Size)) != 0)
        throw CueFileError(systemError(file_, "Could not cut"));
}

void CueFile::flush() {
    // A closed or read-only file has nothing to sync.
    if (file_.isWritable() && ::fsync(file_.handle()) != 0)
        throw CueFileError(systemError(file_, "Could not write"));
}

void CueFile::writeSynced(int i, const CueRecord& r) {
    appendSynced(i, {r});
}

void CueFile::appendSynced(int i, const std::vector<CueRecord>& records) {
    // Only the length is restored after a failure; existing rows already overwritten keep their
    // new bytes.
    const qint64 before = byteSize();
    try {
        for (size_t k = 0; k < records.size(); ++k)
            write(i + int(k), records[k]);
        flush();
    } catch (const CueFileError&) {
        // A torn append is cut back: the file holds what it held before.
        if (byteSize() > before) (void)::ftruncate(file_.handle(), off_t(before));
        throw;
    }
}

namespace {
// One hook serves every CueFile. As a local static it is built on first use, whatever the start-up
// order.
std::function<void(SafeFile::Step)>& rewriteHook() {
    static std::function<void(SafeFile::Step)> hook;
    return hook;
}
} // namespace

void CueFile::setRewriteHook(std::function<void(SafeFile::Step)> hook) {
    rewriteHook() = std::move(hook);
}

void CueFile::rewrite(const std::vector<CueRecord>& records) {
    // Needed because a rename depends on rights to the folder, so it could replace a file that is
    // itself write-protected.
    failIfReadOnly("Could not write");
    QByteArray bytes;
    bytes.reserve(qsizetype(records.size()) * CueRecord::Size);
    for (const CueRecord& r : records) {
        const CueRecord::Bytes b = r.toBytes();
        bytes.append(reinterpret_cast<const char*>(b.data()), CueRecord::Size);
    }
    const QString path = file_.fileName();
    SafeFile::Options options;
    options.afterStep = rewriteHook();
    // A failure is held back until the file is open again, so that the old show stays usable after
    // the throw.
    const QString failure = SafeFile::write(path, bytes, options);
    // The name now holds the new show (or the old one after a failure); the
    // handle still reads the file the name held before.
    file_.close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        const QString reason = ioError(file_, "Could not open");
        // The write error takes precedence over the reopening error, as it means the change was
        // not made.
        if (!failure.isEmpty()) throw CueFileError(failure.toStdString());
        throw CueFileError(
            ("The change was written, but the show could not be opened again. " + reason)
                .toStdString(),
            true);
    }
    if (!failure.isEmpty()) throw CueFileError(failure.toStdString());
}

void CueFile::openGap(int k) {
    std::vector<CueRecord> all = readAll();
    openGapIn(all, k);
    rewrite(all);
}

void CueFile::closeGap(int k) {
    removeRange(k, k);
}

void CueFile::removeRange(int first, int last) {
    std::vector<CueRecord> all = readAll();
    // Goes from the last row up, so that each removal leaves the rows still to be removed in
    // place. `last` may lie past the end.
    for (int k = std::min(last, int(all.size()) - 1); k >= first && k >= 0; --k)
        closeGapIn(all, k);
    rewrite(all);
}

void CueFile::insertRecords(int k, const std::vector<CueRecord>& records) {
    std::vector<CueRecord> all = readAll();
    insertRecordsIn(all, k, records);
    rewrite(all);
}

void openGapIn(std::vector<CueRecord>& records, int k) {
    const int n = int(records.size());
    if (k < 0 || k > n) return;
    // At the end no record moves and nothing is renumbered. The new row doubles the last cue, or
    // is a blank record in an empty show.
    if (k == n) {
        records.push_back(n > 0 ? records.back() : CueRecord{});
        return;
    }
    records.insert(records.begin() + k, records[size_t(k)]);
    // Starts at k + 1: row k is the copy that the caller replaces, and the rows before it have not
    // moved.
    for (int i = k + 1; i <= n; ++i)
        renumberForInsert(records[size_t(i)], k);
}

void closeGapIn(std::vector<CueRecord>& records, int k) {
    const int n = int(records.size());
    if (k < 0 || k >= n) return;
    records.erase(records.begin() + k);
    // One record fewer remains, so the moved ones are rows k..n-2. Row k held cue number k + 1.
    for (int i = k; i < n - 1; ++i)
        renumberForDelete(records[size_t(i)], k + 1);
}

void insertRecordsIn(std::vector<CueRecord>& records, int k, const std::vector<CueRecord>& added) {
    // A row out of range is moved to the nearest end, whereas openGapIn ignores it.
    k = std::clamp(k, 0, int(records.size()));
    // Done before the insertion, so the added records are not renumbered. With k = 2 and three
    // added, reference 3 goes through 4 and 5 to 6, while 2 stays.
    for (int i = k; i < int(records.size()); ++i)
        for (size_t j = 0; j < added.size(); ++j)
            renumberForInsert(records[size_t(i)], k);
    records.insert(records.begin() + k, added.begin(), added.end());
}
