// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"
#include "tavrel/show/cuedata.h"
#include "tavrel/show/cuerecord.h"
#include "tavrel/timecode/timecodecue.h"

#include <QString>
#include <QStringList>
#include <array>

// What the cue editor's controls hold, without any widget: the window shows
// these values and reads them back; filling from a row and building the record
// are done here.
struct EditorValues {
    QString call;                     // "Cue Call", upper case, at most 5
    QString description;              // at most 120
    QString file;                     // file, cue number or command text
    int type = 0;                     // the cue type code (not the list position)
    int levelL = 100, levelR = 100;   // start sliders
    int level2L = 100, level2R = 100; // end sliders (brightness, sound for video)
    QString mixTime = QStringLiteral("0");
    QString outTime;
    QString fadeTime;
    bool autoFade = false;
    bool loop = false;
    bool autoPlay = false;
    bool xfade = false;
    int action = 0;  // "Play" .. "Wait for End"
    int advance = 0; // as shown (Slave Video stores it + 6)
    int triggerKey = 0;
    bool timeLine = false;
    QString timeCue, timeSpot;
    std::array<int, 5> eq{};
    int reverbMix = -20, reverbTime = 0;
    bool stereo = true;
    std::array<bool, 5> stereoBoxes{true, false, false, false,
                                    false}; // All, Front, Center, Rear, 7.1
    std::array<bool, 8> monoBoxes{};
    int card = 0; // output device, counted from 0
    QString powerDevice;
    int powerAction = 0; // 0 none, 1 ON at Start, 2 OFF at Start, 3 ON at Stop, 4 OFF at Stop
    std::array<bool, 4> netPorts{};
    QString videoX = QStringLiteral("0"), videoY = QStringLiteral("0");
    QString videoW = QStringLiteral("100"), videoH = QStringLiteral("100");
    QString startTime, stopTime;
    TColor textColor = 0;
    TColor bgndColor = 0xFF00000F;
    QString cueNumber;
    QString runTime; // the run-time label
};

// The type names of the type list and their codes, in the list's order.
struct CueTypeName {
    int code;
    const char* name;
};
const std::array<CueTypeName, 10>& cueTypeNames();
// A Time Line cue on timecode (watched cue 0) keeps its timecode packed in
// its time offset; the editor shows it as "hh:mm:ss:ff".
QString timecodeText(double packed);

QString cueTypeName(int code);
int cueTypeCode(const QString& name); // -1 when unknown
bool isVideoType(int type);           // 4, 5, 8
// The run-time label as the editor shows it: a video's length (kept in
// tenths of a second, as its time points are) as "mm:ss.t".
QString shownRunTime(const EditorValues& v);

// Filling from a cue table row and the list's description: the reverse of
// the save. A "-" in the first six characters splits call and description.
EditorValues valuesFromRow(const CueData::Row& row, const QString& description);

// "Same": the editor takes over from the cue above its call and description,
// file, the four levels, fade time, Loop, equaliser and reverb, "Fade at End"
// (not its sign), the advance as stored, Auto Play, the power boxes and
// device, and every speaker box; the F key is set to "No". Type, action,
// colours, device, routing switch, XFade, network ports, video position and
// size, trigger and start and stop times stay the editor's.
EditorValues sameAs(EditorValues v, const CueData::Row& above, const QString& aboveDescription);

// Speaker bits of the group in use, less the bits the device cannot play.
int speakerMask(const EditorValues& v, int speakerCount);

// What the record takes besides the controls.
struct RecordContext {
    int speakerCount = 2;
    int masterVolume = 0;
    bool autoColor = false;
};

// The record built from the controls over `base` (the record being edited, or
// a new one): fields that the controls do not give keep base's value and bytes.
CueRecord recordFromValues(const EditorValues& v, const RecordContext& ctx, CueRecord base);

// The call proposed by Add with "Auto increment Cue Call": "S1" for a file of
// fewer than 2 records, else the last description's call plus 2 ("Q10" gives
// "Q12"), its text before "-" when that is no number, or empty.
QString nextCueCall(const QString& lastDescription, int recordCount);

// The control cue written after an added cue at row k.
CueRecord controlCueFor(const CueRecord& added, int k);

// The file box as stored: the folder dropped when it is the cue file's own.
QString storedFileName(const QString& file, const QString& cueFolder);

// Video files and pictures by extension, as the save turns sound cues into
// video cues.
bool hasVideoExtension(const QString& file);

// The playlist of a folder: every file matching the sound patterns, in the
// order of the patterns, with the folder path. Returns the playlist path
// (upper-cased folder + "/playlist.m3u"), empty with `failure` set when it
// cannot be written.
QString writeFolderPlaylist(const QString& folder, QString* failure = nullptr);
