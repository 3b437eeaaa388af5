// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/cuesave.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/pathcase.h"
#include "common/win1252.h"
#include "tavrel/control/midicommand.h"
#include "tavrel/control/osccuetext.h"
#include "tavrel/playback/filekinds.h"
#include "tavrel/show/settings.h"
#include "tavrel/show/show.h"
#include "tavrel/timecode/timecodecue.h"

#include <QDir>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Checks what the cue editor holds and writes it to the show. Edit2Test() and Edit2ExitTest()
// examine the File entry, correct the editor values and flags in place, and return the field that
// needs attention. save() runs Edit2Test() again, goes through a fixed series of refusals and
// adjustments, makes the backup that is due, and then edits, appends or inserts the record.
// Afterwards it reads the show again and may remind the operator of action cues that refer to the
// written one. Values and flags are shared by reference, so each check sees what earlier ones
// changed.
void error(const QString& title, const QString& text, DialogButtons buttons = Cancel) {
    ShowMessage(title, text, DialogKind::Error, buttons);
}

int toInt(const QString& text, int fallback = 0) {
    return ParseInt(text.trimmed()).value_or(fallback);
}

// A video cue's File carries more behind the name: "clip.mp4;0,123" gives "clip.mp4".
QString beforeSemicolon(const QString& file) {
    const int semi = file.indexOf(';');
    return semi < 0 ? file : file.left(semi);
}

} // namespace

QString editorCaption(EditorMode mode) {
    switch (mode) {
    case EditorMode::Add:
        return QStringLiteral("Adding a new Cue");
    case EditorMode::Insert:
        return QStringLiteral("Inserting a new Cue");
    case EditorMode::Edit:
        break;
    }
    return QStringLiteral("Edit an existing Cue");
}

// Returns the length in tenths of a second, or -1 when the file cannot be opened or states no
// duration.
qint64 measureVideoLength(const QString& path) {
    AVFormatContext* ctx = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // On failure avformat_open_input() frees the context itself, so this return has nothing to
    // close.
    if (avformat_open_input(&ctx, name.constData(), nullptr, nullptr) != 0) return -1;
    qint64 tenths = -1;
    // FFmpeg counts the duration in microseconds: 12340000 divided by 100000 gives 123, or 12.3
    // seconds. The stream info is read first because some containers state no duration in their
    // header.
    if (avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->duration > 0)
        tenths = ctx->duration / 100000;
    // Reached on success and on failure once the file is open, so the context is released either
    // way.
    avformat_close_input(&ctx);
    return tenths;
}

// The run time shown, or the file's own length when none is shown (a sound
// cue that the save turns into a video cue).
QString CueSave::videoRunTime(const QString& file, const QString& shown) const {
    // "99999" stands for no known length. A picture keeps it, having no length of its own to
    // measure.
    if (shown != QLatin1String("99999") || IsPicture(file)) return shown;
    const QString path = FindFileNoCase(file, cueFolder());
    const qint64 tenths = path.isEmpty() ? -1 : measureVideoLength(path);
    // A file that is not found or cannot be measured leaves the shown text in place.
    return tenths >= 0 ? QString::number(tenths) : shown;
}

CueSave::CueSave(Show& show, const Settings& settings) : show_(show), settings_(settings) {}

QString CueSave::cueFolder() const {
    return QFileInfo(show_.cueFilePath()).absolutePath();
}

// A blank name is turned away before the lookup in the show's folder.
bool CueSave::fileExists(const QString& file) const {
    return !file.trimmed().isEmpty() && !FindFileNoCase(file, cueFolder()).isEmpty();
}

bool CueSave::watchesNormalCue(const EditorValues& v) const {
    const CueData& d = show_.data();
    // Cue numbers count from 1 and rows from 0. An empty or unreadable number becomes 0, hence row
    // -1, and the test below gives false.
    const int row = toInt(v.timeCue) - 1;
    return row >= 0 && row < d.rowCount() &&
           d.at(row, Col::CueType).trimmed() == QLatin1String("0");
}

// A numeric File marks an action cue, but types 6, 7 and 9 are excluded even when their File
// happens to be a number.
bool CueSave::isActionRow(int row) const {
    const CueData& d = show_.data();
    const QString type = d.at(row, Col::CueType);
    return row >= 0 && row < d.rowCount() && type != QLatin1String("6") &&
           type != QLatin1String("7") && type != QLatin1String("9") &&
           IsNumeric(d.at(row, Col::File));
}

// An action cue takes its target's device, type, equaliser, reverb, times and
// speakers; its start levels are where the target (or the action cue just
// above on the same target) leaves it.
void CueSave::copyFromTarget(EditorValues& v, int target) const {
    const CueData& d = show_.data();
    const int t = target - 1;
    // A target outside the list leaves the values as the operator entered them.
    if (t < 0 || t >= d.rowCount()) return;
    v.card = toInt(d.at(t, Col::Card));
    v.type = toInt(d.at(t, Col::CueType));
    const int own = toInt(v.cueNumber) - 1;
    const int above = own - 1;
    // Example: cue 5 acts on cue 2. If cue 4 is an action cue on 2 as well, the start levels come
    // from cue 4's Level2 columns, otherwise from cue 2's. Only the row directly above is looked
    // at, so an action cue on 2 further up does not count.
    const bool sameTarget = isActionRow(above) && toInt(d.at(above, Col::File)) == target;
    const int from = sameTarget ? above : t;
    v.levelL = toInt(d.at(from, Col::Level2L));
    v.levelR = toInt(d.at(from, Col::Level2R));
    // Col::Eq1 + i relies on the five equaliser columns standing next to each other in order.
    for (int i = 0; i < 5; ++i)
        v.eq[size_t(i)] = toInt(d.at(t, Col::Eq1 + i));
    v.reverbMix = toInt(d.at(t, Col::Reverb1));
    v.reverbTime = toInt(d.at(t, Col::Reverb2));
    v.startTime = d.at(t, Col::StartTime);
    v.stopTime = d.at(t, Col::StopTime);
    // The target's row is decoded in full only to get its speaker boxes.
    const EditorValues target_ = valuesFromRow(d.row(t), QString());
    v.stereoBoxes = target_.stereoBoxes;
}

// Fills in v and f as a side effect and returns File when the entry needs correcting, else None.
// The branches by type come first, since their File is not a sound file name and must not reach
// the file tests at the end.
EditorFocus CueSave::Edit2Test(EditorValues& v, EditorFlags& f) {
    if (v.type == 7 || v.type == 9) return EditorFocus::None;
    if (v.type == timecode::TimecodeType) {
        if (v.description.isEmpty()) v.description = "Timecode - " + v.file.trimmed();
        return EditorFocus::None;
    }
    if (v.type == 6) {
        const MidiParseResult midi = ParseMidi(v.file, settings_.MidiChannel);
        if (!midi.message) {
            ShowMidiCommandProblem(midi.error);
            return EditorFocus::File;
        }
        // The description is filled only when empty, so the operator's own text is kept.
        if (v.description.isEmpty()) v.description = "Midi Control - " + v.file;
        return EditorFocus::None;
    }
    if (isVideoType(v.type)) {
        f.video = true;
        return EditorFocus::None;
    }
    if (IsNumeric(v.file)) {
        const int n = toInt(v.file);
        // A cue may act only on an earlier one: cue 5 accepts "4" but refuses "5" and "7".
        if (n >= toInt(v.cueNumber)) {
            error(QStringLiteral("Bad Sequence"),
                  QStringLiteral("You really cannot have a Volume cue prior\n\rto it's Sound File "
                                 "cue."));
            f.actionCue = false;
            return EditorFocus::File;
        }
        f.actionCue = true;
        // File "0" still counts as an action cue here but names no target, so nothing is copied.
        if (n > 0) copyFromTarget(v, n);
    } else {
        f.actionCue = false;
    }
    // The action code means something only for an action cue, so a leftover from an earlier entry
    // is cleared.
    if (!f.actionCue) v.action = 0;
    if (f.actionCue && v.loop) v.autoPlay = true;
    // The rest handles real files only.
    if (f.actionCue || v.file.isEmpty()) return EditorFocus::None;

    // A relative name is taken from the show's folder; an absolute one stands as it is.
    const QFileInfo info(QDir(cueFolder()), v.file);
    if (info.isDir()) {
        // The flag stays set when the operator answers No, and save() then skips its missing file
        // check for the folder.
        f.folder = true;
        if (ShowMessage(QStringLiteral("No Sound file selected"),
                        QStringLiteral("Did you want to have all the files in this directory "
                                       "play as a cue?"),
                        DialogKind::Confirmation, Yes | No) == Yes) {
            QString failure;
            // An empty result means the playlist was not written and failure holds the reason;
            // File is then left alone.
            const QString playlist = writeFolderPlaylist(info.absoluteFilePath(), &failure);
            if (playlist.isEmpty())
                error(QStringLiteral("Could not Save"), failure, Ok);
            else
                v.file = playlist;
            f.folder = false;
        }
    } else if (fileChannels && !v.stereo && fileChannels(v.file) == 2) {
        ShowMessage(QStringLiteral("File/Speaker mismatch"),
                    QStringLiteral("You selected Mono output for a Stereo input."),
                    DialogKind::Error, Cancel);
        // The stereo setting is changed whatever the operator does with the message.
        v.stereo = true;
    }
    v.file = storedFileName(v.file, cueFolder());
    // Done after the name has been put in its stored form, so a playlist or sound cue is described
    // by its bare file name.
    if (v.description.isEmpty()) v.description = QFileInfo(beforeSemicolon(v.file)).fileName();
    return EditorFocus::None;
}

// Checks the entry for types 9, 6 and timecode, settles what a numeric File means, and measures
// videos. Unlike Edit2Test(), it looks for no sound file.
EditorFocus CueSave::Edit2ExitTest(EditorValues& v, EditorFlags& f) {
    if (v.type == 9) {
        const QString t = v.file;
        if (OscCueText::isTyped(t)) {
            const OscCueText::Parsed p = OscCueText::parse(t);
            if (p.ok()) return EditorFocus::None;
            error(QStringLiteral("OSC message error"), p.error, Ok);
            return EditorFocus::File;
        }
        // The search for the second slash starts at position 1 to pass over the leading one: "/go"
        // is refused, "/cue/go" is accepted.
        if (!t.startsWith('/') || t.indexOf('/', 1) < 0) {
            error(QStringLiteral("OSC message error"),
                  QStringLiteral("An OSC message must begin with a \"/\"\n\rand have at least one "
                                 "other \"/\" in it."),
                  Ok);
            return EditorFocus::File;
        }
        return EditorFocus::None;
    }
    if (v.type == timecode::TimecodeType) {
        v.action = 0;
        const auto parsed = timecode::parseTimecodeCue(v.file);
        if (parsed.cue) return EditorFocus::None;
        error(QStringLiteral("Timecode cue problem"), parsed.error, Ok);
        return EditorFocus::File;
    }
    if (v.type == 6) {
        v.action = 0;
        return EditorFocus::None;
    }
    if (IsNumeric(v.file)) {
        if (toInt(v.file) != 0) {
            // A number makes an action cue of each type that gets this far except 8.
            if (v.type != 8) f.actionCue = true;
        } else {
            // File "0" names no cue. The entry becomes a type 2 cue that starts automatically, and
            // cueListRow() gives that pair its own colour.
            v.type = 2;
            v.advance = 1;
            v.autoPlay = true;
            v.action = 0;
        }
        return EditorFocus::None;
    }
    if (isVideoType(v.type)) {
        const QString file = beforeSemicolon(v.file);
        const QString path = FindFileNoCase(file, cueFolder());
        // Pictures are skipped because they have no running time, and a missing file leaves the
        // entered time alone.
        if (!path.isEmpty() && !IsPicture(file.toLower())) {
            const qint64 tenths = measureVideoLength(path);
            // A failed measurement returns -1 and must not replace the time already shown.
            if (tenths >= 0) v.runTime = QString::number(tenths);
        }
    }
    return EditorFocus::None;
}

CueSave::Outcome CueSave::save(EditorValues& v, EditorFlags& f, EditorMode& mode, int selRow,
                               const QString& lastFileText) {
    Outcome out;
    CueFile& file = show_.file();
    // The count before the write: it is the row of an added cue and sets the end of the reminder's
    // search.
    const int n = file.count();
    // Run again here because its flags decide the missing file check below, and it may still
    // change type, file and description.
    Edit2Test(v, f);
    // 2. The run time as a whole number.
    const QString run = v.runTime.section('\n', 0, 0).trimmed();
    // Only the first line of the entry counts, and a text that is no whole number becomes "99999".
    const QString runTime = ParseInt(run) ? run : QStringLiteral("99999");
    // Each refusal through this helper shows the message, marks the cue faulty and names the field
    // to focus. Its result is returned at once, so nothing has been written by then.
    auto refuse = [&](const QString& title, const QString& text, DialogButtons b, EditorFocus at) {
        error(title, text, b);
        out.fault = true;
        out.focus = at;
        return out;
    };
    // A typed OSC text that would not send is never saved.
    if (v.type == 9 && OscCueText::isTyped(v.file))
        if (const OscCueText::Parsed p = OscCueText::parse(v.file); !p.ok())
            return refuse(QStringLiteral("OSC message error"), p.error, Ok, EditorFocus::File);
    // 3.
    if (!f.actionCue && !isVideoType(v.type) && !f.folder && v.type < 6 && !fileExists(v.file))
        return refuse(QStringLiteral("Missing File"),
                      QStringLiteral("Unable to find the entered file. Please check your spelling "
                                     "or directories."),
                      Cancel, EditorFocus::File);
    if (v.type == timecode::TimecodeType) {
        const auto parsed = timecode::parseTimecodeCue(v.file);
        if (!parsed.cue)
            return refuse(QStringLiteral("Timecode cue problem"), parsed.error, Ok,
                          EditorFocus::File);
    }
    // A Time Line cue watching cue 0 fires at a timecode from outside.
    if (v.timeLine && v.timeCue.trimmed() == QLatin1String("0") &&
        !timecode::parseLabel(v.timeSpot.trimmed().toStdString()))
        return refuse(QStringLiteral("Timecode"),
                      QStringLiteral("A Time Line cue on timecode (watched cue 0) needs the "
                                     "timecode it fires at as hh:mm:ss:ff."),
                      Cancel, EditorFocus::TimeCue);
    // The counterpart of the check above: "00:01:00:00" belongs to watched cue 0 only, and a time
    // such as "12.5" to a numbered cue.
    if (v.timeLine && v.timeCue.trimmed() != QLatin1String("0") &&
        (v.timeSpot.contains(':') || v.timeSpot.contains(';')))
        return refuse(QStringLiteral("Timecode"),
                      QStringLiteral("A time in a watched cue is in seconds; a timecode "
                                     "(hh:mm:ss:ff) needs the watched cue 0."),
                      Cancel, EditorFocus::TimeCue);
    // 4.
    if (v.timeLine && isActionRow(toInt(v.timeCue) - 1))
        return refuse(QStringLiteral("Action cue selected"),
                      QStringLiteral("Sorry, but Time Line cues only work with playing cues."),
                      Cancel, EditorFocus::TimeCue);
    // A Normal cue cuts the Normal cue that plays when it is selected, so a
    // Normal Time Line cue watching a Normal cue would cut what it waits for
    // and never fire: offered as Independent.
    if (v.timeLine && v.type == 0 && watchesNormalCue(v) &&
        ShowMessage(QStringLiteral("Time Line cue"),
                    QStringLiteral("A Normal cue stops the Normal cue it is timed against, so "
                                   "this cue would never play. Make it an Independent cue?"),
                    DialogKind::Warning, Yes | No) == Yes)
        v.type = 2;
    // 5.
    if (v.type == 5) v.file = lastFileText;
    // 6.
    if (v.description.isEmpty() || v.file.isEmpty())
        return refuse(QStringLiteral("Could not Save"),
                      QStringLiteral("You need both a Cue line and a File Name."), Ok,
                      EditorFocus::None);
    // 7. The name is kept as the operator chose it: Linux names are case
    // sensitive ("Music.mp3" and "music.mp3" are two files).
    if (hasVideoExtension(beforeSemicolon(v.file)) && v.type < 3) v.type = 4;
    // "clip.mp4" with run time 123 becomes "clip.mp4;0,123". The test for a semicolon keeps a
    // second save from adding it twice. This has to come before the length check, because the
    // addition counts towards the 120.
    if (isVideoType(v.type) && !v.file.contains(';') && !IsNumeric(v.file))
        v.file += ";0," + videoRunTime(v.file, runTime);
    // 8. Refused without marking the cue faulty.
    if (isVideoType(v.type) && v.action == 0 && v.level2L == 0) {
        error(QStringLiteral("Video brightness"),
              QStringLiteral("Brightness setting of 0 cannot be seen."), Ok);
        return out;
    }
    // 9.
    if (!cueTextFits(v.file, 120)) {
        // The editor's value is cut as well, so the operator goes on from a text that fits.
        v.file = cueTextThatFits(v.file, 120);
        return refuse(QStringLiteral("Could not Save"),
                      QStringLiteral("Cue file path and name is too long (>120 letters). Please "
                                     "shorten it."),
                      Ok, EditorFocus::File);
    }
    // 10.-14. The due backup first, then the write: in place for one record,
    // the whole show for an insert.
    try {
        // Inside the try, so a CueFileError from the backup also stops the save before the record
        // is written.
        show_.dobackup();
        if (mode == EditorMode::Edit) {
            out.row = selRow;
            // The stored record is read and handed over, whereas a new cue is built on an empty
            // CueRecord.
            file.writeSynced(out.row, recordFromValues(v, context, file.read(out.row)));
        } else if (mode == EditorMode::Add) {
            // Rows count from 0, so n is the first free row behind the last cue.
            out.row = n;
            const CueRecord r = recordFromValues(v, context, CueRecord{});
            std::vector<CueRecord> added{r};
            // The control cue goes into the same append as its cue, so both are passed to the file
            // in one call.
            if (settings_.AddControl) added.push_back(controlCueFor(r, n));
            file.appendSynced(n, added);
        } else {
            // n is allowed as a position and puts the cue behind the last one.
            out.row = std::clamp(selRow, 0, n);
            file.insertRecords(out.row, {recordFromValues(v, context, CueRecord{})});
        }
    } catch (const CueFileError& e) {
        // The list is filled from the file again, so it shows what is stored and not what the
        // failed write intended.
        show_.ReadCues(show_.cueFilePath());
        return refuse(QStringLiteral("Could not Save"), QString::fromStdString(e.what()), Ok,
                      EditorFocus::None);
    }
    // The cue now exists, so another save with this mode rewrites a record in place instead of
    // adding the cue a second time.
    mode = EditorMode::Edit;
    out.written = true;
    // 15.
    show_.ReadCues(show_.cueFilePath());
    // 16.
    if (settings_.Reminder) remindActionCues(out.row, n - 1);
    return out;
}

void CueSave::remindActionCues(int written, int lastRow) const {
    const CueData& d = show_.data();
    // The second bound guards against a list that is shorter after reading again.
    for (int i = written; i <= lastRow && i < d.rowCount(); ++i) {
        if (!isActionRow(i) || d.at(i, Col::File).trimmed() == QLatin1String("0")) continue;
        // File holds a cue number, so row 3 is matched by "4".
        if (toInt(d.at(i, Col::File)) == written + 1) {
            ShowMessage(QStringLiteral("Check other cues"),
                        QStringLiteral("There are Action cues you may need to edit!"),
                        DialogKind::Warning, Ok);
            // One message is enough, however many action cues refer to the cue.
            return;
        }
    }
}
