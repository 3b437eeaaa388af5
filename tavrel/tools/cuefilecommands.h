// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/tools/cueimport.h"

#include <QString>
#include <functional>

class Show;
struct Settings;

// The cue file commands of the main window's File menu, without widgets:
// every question and message goes through the Dialogs service. Each command
// ends by loading a show again.
class CueFileCommands {
public:
    struct Hooks {
        // The master volume slider's position (a new show's cues take it).
        std::function<int()> masterVolume = [] { return 0; };
        // Makes the path the current show and opens it.
        std::function<void(const QString&)> openShow;
    };

    CueFileCommands(Show& show, const Settings& settings, Hooks hooks);

    void CreateCueFileClick();
    // Returns the playlist written (empty when cancelled or failed).
    QString CreateListClick();
    void AppendaCueFile1Click();
    void S1Click(); // Backup the Cue File
    void RelocateSoundFiles1Click();
    void ExportCueFile1Click();
    void TextCueFile();
    void importClick(CueImport::Layout layout);
    // The pre-show check of the loaded show, its findings in one list.
    void CheckShowClick();

private:
    QString currentFolder() const;
    void reload();
    void failed(const QString& title, const QString& failure);
    // Upgrades a show of the earlier layout; false (told) when it is no show.
    bool acceptShowFile(const QString& path);
    // Runs the pre-show check on a show; when it finds anything, shows every
    // finding in one list after `intro`. True when it found nothing.
    bool showFindings(const QString& path, const QString& title, const QString& intro);

    Show& show_;
    const Settings& settings_;
    Hooks hooks_;
};
