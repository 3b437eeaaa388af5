// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/editorvalues.h"

#include <functional>

class Show;
struct Settings;

// The editor's mode, from its caption.
enum class EditorMode { Add, Insert, Edit };
QString editorCaption(EditorMode mode);

// The editor's flags that the file box decides.
struct EditorFlags {
    bool actionCue = false; // the file box holds a cue number
    bool video = false;
    bool folder = false; // the file box names a folder
};

// Which control a check sends the operator back to.
enum class EditorFocus { None, File, TimeCue, FadeTime };

// The editor's work without widgets: the file box tests, the save checks and
// their messages, the write and the reminder. Messages go through Dialogs.
class CueSave {
public:
    CueSave(Show& show, const Settings& settings);

    // What the record takes from the main window and the audio engine.
    RecordContext context;
    // The channels of a sound file (0: unknown); the mono/stereo check.
    std::function<int(const QString&)> fileChannels;

    // The file box checked against the type (activation and each save).
    // Returns where the focus goes (None: all well).
    EditorFocus Edit2Test(EditorValues& v, EditorFlags& f);
    // The file box was left or set: OSC check, cue 0, the run time of a video.
    EditorFocus Edit2ExitTest(EditorValues& v, EditorFlags& f);

    struct Outcome {
        bool written = false;
        bool fault = false; // the engine's CueFault
        int row = -1;       // the row written
        EditorFocus focus = EditorFocus::None;
    };
    // SaveClicked: the checks in order, the record written at its row (a
    // gap opened first for Insert; the whole show rewritten then), the show
    // read again and the reminder. `lastFileText` is the file box's text as
    // last entered (Slave Video). `mode` becomes Edit after an Add or Insert.
    Outcome save(EditorValues& v, EditorFlags& f, EditorMode& mode, int selRow,
                 const QString& lastFileText);

    // The run time shown, or the clip's own length in tenths when the shown
    // one is "99999" (a picture keeps what is shown).
    QString videoRunTime(const QString& file, const QString& shown) const;

private:
    QString cueFolder() const;
    bool fileExists(const QString& file) const;
    void copyFromTarget(EditorValues& v, int target) const;
    bool isActionRow(int row) const;
    bool watchesNormalCue(const EditorValues& v) const;
    void remindActionCues(int written, int lastRow) const;

    Show& show_;
    const Settings& settings_;
};

// The run time of a video in tenths of a second (the player's microseconds
// divided by 100000, truncated); -1 when it cannot be read. Pictures have none.
qint64 measureVideoLength(const QString& path);
