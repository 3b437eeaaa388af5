#pragma once
#include "tavrel/show/cuerecord.h"

#include <QFile>
#include <stdexcept>

// An input/output failure on the cue file. It ends the running command and
// reaches the program's error handler; the file stays as far as it was written.
class CueFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    void truncate(int records);            // keep the first `records` records
    void flush();

    // Opens a gap at row k: records k..N-1 move to k+1..N, highest first. In
    // each moved record a reference m > k becomes m + 1, and a time-line
    // reference TimeRefCue > k is incremented. Record k keeps its old content
    // until the caller writes the new cue there.
    void openGap(int k);
    // Closes the gap of row k: records k+1..N-1 move to k..N-2, lowest first,
    // then the file is cut to N-1 records. In each moved record a reference
    // m >= k + 1 (the deleted cue's number or later) becomes m - 1; so does
    // TimeRefCue.
    void closeGap(int k);

private:
    void failIfReadOnly(const char* what) const;

    QFile file_;
    QString readOnlyReason_;
};

// Applies the renumbering of a gap opened at row k to one record.
void renumberForInsert(CueRecord& r, int k);
// Applies the renumbering for deleted cue number b (row b - 1) to one record.
void renumberForDelete(CueRecord& r, int b);
