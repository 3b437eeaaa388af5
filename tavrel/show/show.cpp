// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/show.h"
#include "tavrel/timecode/timecodecue.h"

#include "common/dialogs.h"
#include "common/inifile.h"
#include "common/numeric.h"
#include "common/pathcase.h"
#include "common/safefile.h"
#include "common/writelog.h"
#include "tavrel/show/backup.h"
#include "tavrel/show/showformat.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

// Clears a flag when the scope ends, however it ends.
struct FlagGuard {
    bool& flag;
    // Raises the flag without looking at its earlier value, so the caller must test it first: the
    // guard of a nested load would clear the flag while the outer load still runs.
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// Tells the types whose File is not looked for on disk. The size test comes first, so an empty
// type never reaches type[0], and a longer number passes only when it equals TimecodeType.
bool isCommandOrVideoType(const QString& type) {
    return (type.size() == 1 && type[0] >= '4' && type[0] <= '9') ||
           type == QString::number(timecode::TimecodeType);
}

} // namespace

// Both references are kept, so the settings file and the hooks must outlive the Show. In the
// trigger map -1 means no row, because 0 is a valid one.
Show::Show(IniFile& settingsFile, ShowHooks& hooks) : ini_(settingsFile), hooks_(hooks) {
    triggerRow_.fill(-1);
}

QString Show::titleFor(const QString& path) {
    return QLatin1String(TitlePrefix) + QFileInfo(path).fileName();
}

QString Show::title(const QString& path) const {
    return titleFor(path) + (file_.isReadOnly() ? QStringLiteral(" (read-only)") : QString());
}

QString Show::statusText() const {
    QStringList parts;
    if (file_.isReadOnly())
        parts << "The Cue file is read-only (" + file_.readOnlyReason() +
                     "): changes cannot be saved.";
    // makeBackupCopy() sets at most one of the two backup texts, so no more than two notes are
    // ever joined.
    if (!backupFailure_.isEmpty()) parts << "Backup failed: " + backupFailure_;
    if (!backupElsewhere_.isEmpty()) parts << backupElsewhere_;
    return parts.join(QStringLiteral("  "));
}

void Show::OpenCueFile() {
    // The flag still describes the show being left. ReadCues() resets it for the new one, so the
    // players have to be closed before that call.
    if (videoTypeSeen_) hooks_.closeVideoPlayers();
    backupFailure_.clear(); // it was about the previous show
    backupElsewhere_.clear();
    // Dropped first because ReadCues() can return early; a true left over from the previous show
    // would pass the test below.
    loadDone_ = false;
    hooks_.setCommandGroup(false, true);
    ReadCues(cueFilePath_);
    // Still false when the file was too large, empty or refused by its first record. "Last" then
    // keeps its earlier value.
    if (!loadDone_) return;

    hooks_.setCommandGroup(true, false);
    hooks_.setTitle(title(cueFilePath_));
    hooks_.processEvents();
    ini_.writeString(QStringLiteral("CueFile"), QStringLiteral("Last"), cueFilePath_);
    if (rowCount() > 0) {
        hooks_.selectRow(0);
        // Passed by reference: when the hook clears the flag, hasPowerCues() reports false from
        // then on.
        hooks_.setupPowerControl(hasPowerCues_);
    }
    hooks_.openSlaveVideoPort();
}

void Show::reportMismatch() {
    ShowMessage(QStringLiteral("Tavrel file mismatch"),
                QStringLiteral("Cue file appears to be from an earlier version. Please import it "
                               "before use."),
                DialogKind::Error, Cancel);
    file_.close();
}

// Reads record 0 and decides what the file is; upgrades the previous layout.
// Returns false when loading must stop.
bool Show::checkFirstRecord(const QString& path, int& count) {
    CueFileFormat format = checkFormat(file_.read(0));
    if (format == CueFileFormat::PreviousLayout) {
        // The upgrade replaces the file under this path, so it is closed here and opened again by
        // name afterwards.
        file_.close();
        const UpgradeResult upgrade = upgradePreviousLayout(path);
        // checkFormat() saw only the first record. The upgrade tests every record and may find
        // that the file is not of the old layout after all.
        if (upgrade.status == UpgradeResult::NotPreviousLayout) {
            reportMismatch();
            return false;
        }
        if (upgrade.status == UpgradeResult::Failed) {
            WriteLog("Cue file upgrade failed: " + upgrade.failure);
            ShowMessage(QStringLiteral("Loading Cue File error"),
                        "The Cue file could not be updated from its earlier version.\n\r" +
                            upgrade.failure,
                        DialogKind::Error, Cancel);
            return false;
        }
        WriteLog("Cue file upgraded; the earlier one is " + upgrade.oldName);
        ShowMessage(QStringLiteral("Tavrel file updated"),
                    QStringLiteral("Cue file was from an earlier version. It has been updated.\n\r"
                                   "You may want to edit each cue to check."),
                    DialogKind::Information, Ok);
        if (!file_.open(path)) throw CueFileError(("Could not open " + path).toStdString());
        // count is the caller's variable: ReadCues() uses it to tell an empty file from a refused
        // one.
        count = file_.count();
        if (count == 0) return false;
        format = checkFormat(file_.read(0));
    }
    // Catches a foreign file as well as an upgraded one whose first record still does not read as
    // current.
    if (format != CueFileFormat::Current) {
        reportMismatch();
        return false;
    }
    return true;
}

// Fills row i from its record.
void Show::readRow(int i, const CueRecord& r) {
    hooks_.prepareRow(i);
    listRows_[size_t(i)] = cueListRow(i, r, hooks_.buildStaticMode());
    data_.fillRow(i, r);

    const QString type = data_.at(i, Col::CueType);
    if (type.contains('4') || type.contains('5') || type.contains('8')) videoTypeSeen_ = true;
    if (type == QLatin1String("5")) slaveVideoSeen_ = true;
    if (!r.Power.isEmpty()) {
        hasPowerCues_ = true;
        LogAt(1, "Power cue at " + QString::number(i) + ' ' + r.Description + ' ' + r.Power);
    }
    // The range test protects the array index; a cue with a key outside 0 to 28 is logged and
    // still loaded. When cues share a key the later row wins: key 5 on rows 2 and 7 leaves
    // triggerRow_[5] at 7.
    if (r.TriggerKey >= 0 && r.TriggerKey < TriggerKeys)
        triggerRow_[size_t(r.TriggerKey)] = i;
    else
        WriteLog("Cue " + QString::number(i + 1) +
                 " has no valid trigger key: " + QString::number(r.TriggerKey));
    hooks_.masterVolumeFromCue(r.MasterVolume);
}

namespace {
// A cue can only miss its file when File should name one, so command, video and timecode cues and
// numeric File values are passed over.
bool fileMissing(const CueRecord& r) {
    return !isCommandOrVideoType(r.CueType.trimmed()) && !IsNumeric(r.File) &&
           !FileExistsNoCase(r.File);
}
} // namespace

// Asks about the cues whose files cannot be found: one cue as its own
// question, several in one list. Returns the last row to read (the rows after
// the first missing file stay empty when the answer is No), or -1 for all.
int Show::askAboutMissingFiles(const std::vector<CueRecord>& records) {
    QStringList lines;
    int first = -1;
    for (int i = 0; i < int(records.size()); ++i) {
        if (!fileMissing(records[size_t(i)])) continue;
        if (first < 0) first = i;
        lines << "for Cue # " + QString::number(i + 1) + ": " + records[size_t(i)].File;
    }
    if (lines.isEmpty()) return -1;
    DialogButton answer;
    if (lines.size() == 1)
        answer = ShowMessage(QStringLiteral("Missing Sound File"),
                             "Unable to find file:\n\r" + records[size_t(first)].File + "\n\r" +
                                 "for Cue # " + QString::number(first + 1) + "\n\n\r" +
                                 "Should loading continue?" + "\n\r" + "(Cancel to stop checking)",
                             DialogKind::Warning, Yes | No | Cancel);
    else
        answer = ShowMessage(QStringLiteral("Missing Sound File"),
                             "Unable to find these files:\n\r" + lines.join("\n\r") +
                                 "\n\n\rShould loading continue?",
                             DialogKind::Warning, Yes | No);
    // The first missing row itself is still read: with files missing at rows 3 and 6 of 10, No
    // returns 3, rows 0 to 3 are filled and 4 to 9 stay blank. Any other answer, Cancel included,
    // gives -1.
    return answer == No ? first : -1;
}

// A file beyond the largest show is refused before anything of it is read:
// reading it whole would take the memory and the time of a performance.
bool Show::tooLarge(const QString& path) {
    if (!CueFile::tooLarge(path)) return false;
    const qint64 bytes = QFileInfo(path).size();
    WriteLog(QStringLiteral("Cue file refused: %1 is %2 bytes").arg(path).arg(bytes));
    ShowMessage(QStringLiteral("Loading Cue File error"),
                QStringLiteral("This Cue file is too large to be a show (%1 MB). A show holds at "
                               "most %2 cues.")
                    .arg(bytes / (1024 * 1024))
                    .arg(QLocale(QLocale::English).toString(MaxCues)),
                DialogKind::Error, Cancel);
    return true;
}

// Used by OpenCueFile() and, after a backup, by dobackup() to open the same file again. The checks
// of path and size come before file_.close(), so a file refused there leaves the loaded show open
// and its rows untouched.
void Show::ReadCues(const QString& path) {
    // processEvents() and the message boxes below can let a second request in while this load is
    // half done; it is dropped.
    if (loading_) return;
    FlagGuard guard(loading_);

    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ShowMessage(QStringLiteral("Loading Cue File error"),
                    QStringLiteral("Could not find the Cue file. Please use the menu option to "
                                   "locate your file."),
                    DialogKind::Error, Cancel);
        loadDone_ = true;
        return;
    }

    if (tooLarge(path)) return;

    file_.close();
    hooks_.setCommandGroup(true, false);
    hooks_.stopRunTimer();
    // When this throws, the guard still clears loading_, so a later load is not turned away.
    if (!file_.open(path)) throw CueFileError(("Could not open " + path).toStdString());
    if (file_.isReadOnly()) WriteLog("Cue file is read-only: " + file_.readOnlyReason());
    updateStatus();
    hooks_.processEvents();
    loadDone_ = false;
    QDir::setCurrent(QFileInfo(path).absolutePath()); // relative File paths resolve here
    // Reloads after a backup stay in the same folder, so the clean-up is not repeated for them.
    if (const QString folder = QFileInfo(path).absolutePath(); folder != cleanedFolder_) {
        // What a write killed before its rename left beside the show.
        SafeFile::removeLeftovers(folder);
        cleanedFolder_ = folder;
    }

    int n = file_.count();
    if (n == 0 || !checkFirstRecord(path, n)) {
        // n is tested again because checkFirstRecord() may have counted the records anew after an
        // upgrade.
        if (n == 0) {
            listRows_.clear();
            data_.clear();
            lastRow_ = 0;
            hooks_.colourList(); // the list shows no rows
        }
        return;
    }

    const std::vector<CueRecord> records = file_.readAll();
    n = int(records.size());
    // Every record gets a blank row first, since a No below leaves the later ones unread and the
    // list must still match the file's length.
    listRows_.assign(size_t(n), CueListRow{});
    lastRow_ = n - 1;
    triggerRow_.fill(-1);
    data_.resize(n);
    // readRow() only ever sets these flags, so without the reset a video or power cue of the
    // previous load would still count.
    hasPowerCues_ = videoTypeSeen_ = slaveVideoSeen_ = false;

    const int lastToRead = askAboutMissingFiles(records);
    for (int i = 0; i < n && (lastToRead < 0 || i <= lastToRead); ++i)
        readRow(i, records[size_t(i)]);

    // Has to follow the loop, which gathers both flags. Only rows that were really read count
    // towards them.
    if (videoTypeSeen_) hooks_.startVideoPlayers(true, slaveVideoSeen_);
    hooks_.resetPlayRows();
    hooks_.colourList();
    showLoaded_ = true;
    loadDone_ = true;
    hooks_.setTitle(title(path));
}

void Show::forceBackup() {
    // One short of the limit: dobackup() adds 1 and tests for more than 4, so 4 becomes 5 and the
    // next call copies.
    backupCounter_ = 4;
}

void Show::dobackup() {
    // The counter goes back to 0 only after an attempt to copy. While there is no loaded show or
    // the file is empty it keeps growing, so the first call that meets the conditions copies at
    // once.
    ++backupCounter_;
    const QFileInfo info(cueFilePath_);
    // An empty file is not a show yet: copying it would only leave empty copies
    // behind; a file the program refused to load is no show of its.
    if (backupCounter_ > 4 && showLoaded_ && info.isFile() && info.size() > 0) {
        // The copy is taken with the file closed. ReadCues() then opens it again and rebuilds the
        // rows; when the program is closing, the file stays shut.
        file_.close();
        makeBackupCopy();
        if (!closing_) ReadCues(cueFilePath_);
        updateStatus();
        backupCounter_ = 0;
    }
    backupRunning = false;
}

// Beside the show; where that fails (a read-only folder), in the state folder
// (the log's), and the status line says where the copy went.
void Show::makeBackupCopy() {
    const QDateTime now = QDateTime::currentDateTime();
    QString failure;
    backupFailure_.clear();
    backupElsewhere_.clear();
    if (!CueBackup::makeCopy(cueFilePath_, now, &failure).isEmpty()) return;
    const QString state = LogFolder();
    QString stateFailure;
    // A second try only makes sense in another folder. When the show already lies in the state
    // folder, the first failure stands.
    if (!state.isEmpty() && state != QFileInfo(cueFilePath_).absolutePath() &&
        !CueBackup::makeCopy(cueFilePath_, now, &stateFailure, state).isEmpty()) {
        backupElsewhere_ = "Backup saved in " + state + " (" + failure + ')';
        WriteLog(backupElsewhere_);
        return;
    }
    WriteLog("Backup of " + cueFilePath_ + " failed: " + failure);
    backupFailure_ = failure;
}

// Undoes what a load fills in. lastRow_ is 0 for an empty list as well as for a single row, so
// rowCount() is what tells them apart.
void Show::closeShow() {
    // Must come before the flags are reset below, or the players would stay open.
    if (videoTypeSeen_) hooks_.closeVideoPlayers();
    file_.close();
    cueFilePath_.clear();
    listRows_.clear();
    data_.clear();
    lastRow_ = 0;
    triggerRow_.fill(-1);
    hasPowerCues_ = videoTypeSeen_ = slaveVideoSeen_ = false;
    showLoaded_ = false;
    backupFailure_.clear();
    backupElsewhere_.clear();
    ini_.writeString(QStringLiteral("CueFile"), QStringLiteral("Last"), QString());
    hooks_.resetPlayRows();
    hooks_.colourList();
    hooks_.setCommandGroup(false, true);
    updateStatus();
}

void Show::closeAtExit() {
    // Closed before the size is looked at, so that the file is no longer held when it may be
    // removed.
    file_.close();
    if (cueFilePath_.isEmpty()) return;
    const QFileInfo info(cueFilePath_);
    // Less than one record means no cues. With 416-byte records, a file of 416 bytes or more keeps
    // its path, one of 10 bytes stays on disk but its path is forgotten, and one of 0 bytes is
    // deleted.
    if (!info.isFile() || info.size() >= CueRecord::Size) return;
    // No records. Only a file that holds nothing is deleted: a few stray bytes
    // may be the start of something the operator wants to keep.
    if (info.size() == 0) QFile::remove(cueFilePath_);
    cueFilePath_.clear();
}

void ShowCueFileError(const CueFileError& e) {
    ShowMessage(e.showChanged() ? QStringLiteral("Cue file changed")
                                : QStringLiteral("Cue file not changed"),
                QString::fromStdString(e.what()), DialogKind::Error, Ok);
}
