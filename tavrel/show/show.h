// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuedata.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/cuelistrow.h"
#include "tavrel/show/showhooks.h"

#include <array>

class IniFile;

// The loaded show: the open cue file, the cue table and the list rows built
// from it, the trigger-key map and the show flags. Loading and opening follow
// the program's fixed order; what other subsystems do on the way goes through
// ShowHooks.
class Show {
public:
    static constexpr int TriggerKeys = 29; // 0 none, 1..12 F1..F12, 13..28 inputs I1..I16
    static constexpr auto TitlePrefix = "Tavrel Studio Reri - using ";

    Show(IniFile& settingsFile, ShowHooks& hooks);

    // The current cue file path ("Last" in the settings file).
    const QString& cueFilePath() const { return cueFilePath_; }
    void setCueFilePath(const QString& path) { cueFilePath_ = path; }

    // Opens the show at the current path: the list, the title and "Last".
    void OpenCueFile();
    // (Re)loads the whole file into the list and the cue table. A file of
    // more than MaxCues records is refused with a message and nothing changes.
    void ReadCues(const QString& path);
    static constexpr int MaxCues = CueFile::MaxCues;
    // True (with the message) for a file of more than MaxCues records.
    static bool tooLarge(const QString& path);

    // Called after each saved cue, by the error handler and at shutdown:
    // every fifth call (or a forced one) makes a dated copy, three kept.
    void dobackup();
    void forceBackup(); // the next dobackup() copies
    void setClosing(bool closing) { closing_ = closing; }
    bool backupRunning = false; // the editor waits for this to clear

    // At program end: close the file; a file without records is deleted (when
    // it holds no bytes at all) and the path cleared.
    void closeAtExit();
    // Closes the show (File / Close Cue File): no file open and no rows, the
    // video players closed, and the next start opens none.
    void closeShow();

    CueFile& file() { return file_; }
    const CueData& data() const { return data_; }
    CueData& data() { return data_; }
    const std::vector<CueListRow>& listRows() const { return listRows_; }
    int rowCount() const { return int(listRows_.size()); }
    int LastRow() const { return lastRow_; }
    const std::array<int, TriggerKeys>& TriggerRow() const { return triggerRow_; }

    bool loadDone() const { return loadDone_; }
    bool showLoaded() const { return showLoaded_; }
    bool hasPowerCues() const { return hasPowerCues_; }
    bool videoTypeSeen() const { return videoTypeSeen_; }
    bool slaveVideoSeen() const { return slaveVideoSeen_; }

    static QString titleFor(const QString& path);
    // The window title for the loaded show: titleFor(), marked when the show
    // cannot be written.
    QString title(const QString& path) const;
    // What the status line says about the show: that it is read-only, that
    // the last backup failed, and why. Empty when all is well.
    QString statusText() const;

private:
    void makeBackupCopy();
    bool checkFirstRecord(const QString& path, int& count);
    void reportMismatch();
    void updateStatus() { hooks_.showStatus(statusText()); }
    void readRow(int i, const CueRecord& r);
    int askAboutMissingFiles(const std::vector<CueRecord>& records);

    IniFile& ini_;
    ShowHooks& hooks_;
    CueFile file_;
    QString cueFilePath_;
    QString cleanedFolder_; // the show folder whose leftover temporary files went
    CueData data_;
    std::vector<CueListRow> listRows_;
    std::array<int, TriggerKeys> triggerRow_{};
    int lastRow_ = 0;
    bool loading_ = false;
    bool loadDone_ = false;
    bool showLoaded_ = false;
    bool hasPowerCues_ = false;
    bool videoTypeSeen_ = false;
    bool slaveVideoSeen_ = false;
    bool closing_ = false;
    int backupCounter_ = 0;
    QString backupFailure_;
    QString backupElsewhere_; // where the last copy went when not beside the show
};

// The box for a change of the show that failed: "Cue file not changed" with
// the reason, or "Cue file changed" when the new show was written and only
// opening it again failed.
void ShowCueFileError(const CueFileError& e);
