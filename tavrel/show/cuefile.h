// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"

#include "common/safefile.h"

#include <QFile>
#include <functional>
#include <stdexcept>
#include <vector>

// An input/output failure on the cue file. It ends the running command and
// reaches the program's error handler; the file stays as far as it was written.
class CueFileError : public std::runtime_error {
public:
    // `showChanged`: the file holds the new show; only what came after the
    // write (opening it again) failed.
    explicit CueFileError(const std::string& what, bool showChanged = false)
        : std::runtime_error(what), showChanged_(showChanged) {}
    bool showChanged() const { return showChanged_; }

private:
    bool showChanged_;
};

// True when the record's File names a cue by number: a numeric File on any
// type except the command types (MIDI "6", lighting "7", OSC "9"), whose File
// is a command text. Such references are renumbered when records move.
bool isCueReference(const CueRecord& r);

// The open show: a flat file of 416-byte records, kept open for reading and
// writing while the show is loaded. A tail shorter than a record is not a
// record and is never touched by reads.
class CueFile {
public:
    // The largest show: every reader of a whole show (the program, its
    // backups, the tools) refuses a larger file before reading any of it.
    static constexpr int MaxCues = 120000;
    static constexpr qint64 MaxBytes = qint64(MaxCues) * CueRecord::Size;
    static bool tooLarge(const QString& path);

    CueFile() = default;
    ~CueFile() { close(); }
    CueFile(const CueFile&) = delete;
    CueFile& operator=(const CueFile&) = delete;

    // Opens an existing file for reading and writing (create: make it when missing).
    // Returns false when it cannot be opened. A file that can be read but not
    // written opens read-only: the show still plays, and every write fails
    // with the reason.
    bool open(const QString& path, bool create = false);
    void close();
    bool isOpen() const { return file_.isOpen(); }
    bool isReadOnly() const { return isOpen() && !file_.isWritable(); }
    // Why the file could not be opened for writing ("Permission denied").
    const QString& readOnlyReason() const { return readOnlyReason_; }
    QString path() const { return file_.fileName(); }

    int count() const;           // whole records
    qint64 byteSize() const;     // the file's length, tail included
    CueRecord read(int i) const; // throws CueFileError
    std::vector<CueRecord> readAll() const;
    void write(int i, const CueRecord& r); // i == count() appends; throws CueFileError
    // write() and then the bytes synced to the disk. An append that fails
    // cuts the file back, so the file holds what it held before.
    void writeSynced(int i, const CueRecord& r);
    // Several records written from row i on and synced together; when any
    // write or the sync fails, the file is cut back to its old length.
    void appendSynced(int i, const std::vector<CueRecord>& records);
    void truncate(int records); // keep the first `records` records
    void flush();               // syncs what was written to the disk

    // Writes the whole show anew: beside the file, synced, renamed over it.
    // A crash at any moment leaves the old show or the new one; a failure
    // leaves the old one and throws with the system's reason.
    void rewrite(const std::vector<CueRecord>& records);

    // The commands that shift records. Each reads the show, changes it in
    // memory and rewrites it whole (see the free functions below).
    // openGap: record k is doubled; the caller writes the new cue at k.
    void openGap(int k);
    void closeGap(int k);
    // Records `first`..`last` removed, as closing their gaps from the last up.
    void removeRange(int first, int last);
    // `records` inserted at row k in their order (the Paste rule).
    void insertRecords(int k, const std::vector<CueRecord>& records);

    // Tests only: called at each step of a whole-file rewrite.
    static void setRewriteHook(std::function<void(SafeFile::Step)> hook);

private:
    void failIfReadOnly(const char* what) const;

    QFile file_;
    QString readOnlyReason_;
};

// The shift operations on a show in memory. Opening a gap at row k: records
// k..N-1 move to k+1..N; in each moved record a reference m > k becomes m + 1,
// and a time-line reference TimeRefCue > k is incremented. Record k keeps its
// old content until the caller puts the new cue there. Closing the gap of row
// k: records k+1.. move down one; in each moved record a reference m >= k + 1
// (the deleted cue's number or later) becomes m - 1; so does TimeRefCue.
void openGapIn(std::vector<CueRecord>& records, int k);
void closeGapIn(std::vector<CueRecord>& records, int k);
// Inserts `added` at row k; the records that move are renumbered once per
// inserted record, the inserted ones keep the references they had.
void insertRecordsIn(std::vector<CueRecord>& records, int k, const std::vector<CueRecord>& added);

// Applies the renumbering of a gap opened at row k to one record.
void renumberForInsert(CueRecord& r, int k);
// Applies the renumbering for deleted cue number b (row b - 1) to one record.
void renumberForDelete(CueRecord& r, int b);
