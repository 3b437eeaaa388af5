// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/editorvalues.h"

#include "common/numeric.h"
#include "common/safefile.h"
#include "common/win1252.h"
#include "tavrel/playback/filekinds.h"
#include "tavrel/timecode/timecode.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {

// Text that ParseInt cannot read becomes the fallback, 0 unless the caller passes another. The row
// and the controls are both text, so a damaged cell or a mistyped box gives a default instead of
// stopping the load or the save.
int toInt(const QString& text, int fallback = 0) {
    return ParseInt(text.trimmed()).value_or(fallback);
}

double toDouble(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Zero and unreadable text both show as an empty box; recordFromValues reads the box back through
// toInt.
QString numberOrEmpty(const QString& text) {
    return toInt(text) == 0 ? QString() : QString::number(toInt(text));
}

// Entry i is the bit of stereoBoxes[i + 1]. Box 0, All, has no bit of its own: it is stored as
// none of these four being set. The mono boxes use the bits from 16 up, so the two groups never
// overlap.
constexpr std::array<int, 4> StereoBits{1, 2, 4, 8};

} // namespace

QString timecodeText(double packed) {
    const timecode::Label l = timecode::unpackLabel(packed);
    return QString::asprintf("%02d:%02d:%02d:%02d", l.hours, l.minutes, l.seconds, l.frames);
}

// The position in this list is not the code: the fourth entry, for example, has code 9. Convert
// with cueTypeName and cueTypeCode, never by index.
const std::array<CueTypeName, 10>& cueTypeNames() {
    static const std::array<CueTypeName, 10> names{{{0, "Normal (Stage)"},
                                                    {1, "Background (Stage)"},
                                                    {2, "Independent"},
                                                    {9, "OSC Command"},
                                                    {4, "Video"},
                                                    {5, "Slave Video"},
                                                    {8, "Network Video"},
                                                    {6, "Midi Output"},
                                                    {7, "Tavrel Lighting Cue"},
                                                    {timecode::TimecodeType, "Timecode"}}};
    return names;
}

QString cueTypeName(int code) {
    for (const CueTypeName& t : cueTypeNames())
        if (t.code == code) return QLatin1String(t.name);
    return {};
}

// The match is exact, including case, so a name changed in the table must change wherever it is
// passed in.
int cueTypeCode(const QString& name) {
    for (const CueTypeName& t : cueTypeNames())
        if (name == QLatin1String(t.name)) return t.code;
    return -1;
}

QString shownRunTime(const EditorValues& v) {
    if (!isVideoType(v.type)) return v.runTime;
    const std::optional<int> tenths = ParseInt(v.runTime.trimmed());
    if (!tenths || *tenths < 0) return v.runTime;
    // 754 tenths give 754 / 600 = 1 minute, 75 % 60 = 15 seconds and 4 tenths: "01:15.4". Minutes
    // are not wrapped into hours, so 60000 shows as "100:00.0".
    const int t = *tenths;
    return QString::asprintf("%02d:%02d.%d", t / 600, t / 10 % 60, t % 10);
}

bool isVideoType(int type) {
    return type == 4 || type == 5 || type == 8;
}

EditorValues valuesFromRow(const CueData::Row& row, const QString& description) {
    EditorValues v;
    // Only the first dash splits: "Q10-Rain-loud" gives call "Q10" and description "Rain-loud".
    // With a dash at position 6 or later, or none, the call stays empty and the whole text is the
    // description.
    const int dash = description.indexOf('-');
    if (dash >= 0 && dash < 6) {
        v.call = description.left(dash);
        v.description = description.mid(dash + 1);
    } else {
        v.description = description;
    }
    v.file = row[Col::File];
    v.type = toInt(row[Col::CueType]);
    v.levelL = toInt(row[Col::LevelL]);
    v.levelR = toInt(row[Col::LevelR]);
    v.level2L = toInt(row[Col::Level2L]);
    v.level2R = toInt(row[Col::Level2R]);
    v.mixTime = QString::number(toInt(row[Col::FadeIn]));
    v.loop = row[Col::Loop].trimmed() == QLatin1String("1");
    for (int i = 0; i < 5; ++i)
        v.eq[size_t(i)] = toInt(row[Col::Eq1 + i]);
    v.reverbMix = toInt(row[Col::Reverb1]);
    v.reverbTime = toInt(row[Col::Reverb2]);
    // The sign of the stored fade time carries the auto fade flag: -30 becomes "30" with autoFade
    // on. recordFromValues puts the sign back.
    const int fade = toInt(row[Col::FadeTime]);
    v.fadeTime = QString::number(std::abs(fade));
    v.autoFade = fade < 0;
    v.outTime = numberOrEmpty(row[Col::FadeOut]);
    v.videoX = QString::number(toInt(row[Col::VideoX]));
    v.videoY = QString::number(toInt(row[Col::VideoY]));
    v.videoW = QString::number(toInt(row[Col::VideoW]));
    v.videoH = QString::number(toInt(row[Col::VideoH]));
    v.startTime = row[Col::StartTime];
    v.stopTime = row[Col::StopTime];
    // Both "-1" and "1" count as on. When it is off, timeCue and timeSpot stay empty, whatever the
    // row holds in those columns.
    const QString trig = row[Col::TimeTrigger].trimmed();
    v.timeLine = trig == QLatin1String("-1") || trig == QLatin1String("1");
    if (v.timeLine) {
        v.timeCue = row[Col::TimeRefCue].trimmed();
        // Cue "0" means the offset is packed timecode; for other cues it is a plain number shown
        // with one decimal, and the trim removes the padding of the width 6.
        v.timeSpot = v.timeCue == QLatin1String("0")
                         ? timecodeText(toDouble(row[Col::TimeOffset]))
                         : QString::asprintf("%6.1f", toDouble(row[Col::TimeOffset])).trimmed();
    }
    // Stored values from 6 up are the Slave Video form, so 8 is shown as 2. The test looks at the
    // value and not at the type.
    const int advance = toInt(row[Col::Advance]);
    v.advance = advance >= 6 ? advance - 6 : advance;
    v.autoPlay = row[Col::AutoPlay].trimmed() == QLatin1String("1");
    v.xfade = row[Col::XFade].trimmed() == QLatin1String("1");
    // The 64-bit read has room for colours such as 0xFF00000F, which exceed a signed 32-bit
    // integer. Unreadable text gives 0.
    v.textColor = TColor(row[Col::TextColor].toLongLong());
    v.bgndColor = TColor(row[Col::BgndColor].toLongLong());
    // An empty cell counts as stereo; other text than "1" means mono.
    const QString stereo = row[Col::Stereo].trimmed();
    v.stereo = stereo.isEmpty() || stereo == QLatin1String("1");
    // Mask 5 sets Front (1) and Rear (4) and leaves All off. All depends on the low four bits
    // alone, so a mask with only mono bits, such as 16, ticks All too.
    const int mask = toInt(row[Col::Speakers]);
    v.stereoBoxes[0] = (mask & 15) == 0;
    for (size_t i = 0; i < StereoBits.size(); ++i)
        v.stereoBoxes[i + 1] = (mask & StereoBits[i]) != 0;
    for (size_t i = 0; i < v.monoBoxes.size(); ++i)
        v.monoBoxes[i] = (mask & (16 << i)) != 0;
    // The first character is the action and the rest the device: "2A5" gives action 2 and device
    // "A5". The clamp keeps a stray digit inside the five known actions.
    const QString power = row[Col::Power].trimmed();
    if (!power.isEmpty()) {
        v.powerAction = std::clamp(toInt(power.left(1)), 0, 4);
        v.powerDevice = power.mid(1);
    }
    const int ports = toInt(row[Col::NetPorts]);
    for (size_t i = 0; i < v.netPorts.size(); ++i)
        v.netPorts[i] = (ports & (1 << i)) != 0;
    v.triggerKey = toInt(row[Col::TriggerKey]);
    v.card = toInt(row[Col::Card]);
    v.action = toInt(row[Col::Action]);
    return v;
}

EditorValues sameAs(EditorValues v, const CueData::Row& above, const QString& aboveDescription) {
    // Reading the row above through valuesFromRow decodes its cells by the same rules as a normal
    // fill. Fields of v that are not assigned below keep the editor's value, so a new editor field
    // is left out of "Same" until it is added here.
    const EditorValues a = valuesFromRow(above, aboveDescription);
    v.call = a.call;
    v.description = a.description;
    v.file = a.file;
    v.levelL = a.levelL;
    v.levelR = a.levelR;
    v.level2L = a.level2L;
    v.level2R = a.level2R;
    v.mixTime = a.mixTime;
    v.loop = a.loop;
    v.eq = a.eq;
    v.reverbMix = a.reverbMix;
    v.reverbTime = a.reverbTime;
    v.fadeTime = a.fadeTime;
    v.advance = toInt(above[Col::Advance]);
    v.autoPlay = a.autoPlay;
    v.powerAction = a.powerAction;
    v.powerDevice = a.powerDevice.left(2);
    v.stereoBoxes = a.stereoBoxes;
    v.monoBoxes = a.monoBoxes;
    v.triggerKey = 0;
    return v;
}

// Only the group chosen by v.stereo is read; ticks in the other group are ignored. A stereo result
// of 0 means All when read back, so Rear alone on a two-speaker card (4, masked to 0) comes back
// as All.
int speakerMask(const EditorValues& v, int speakerCount) {
    int mask = 0;
    if (v.stereo) {
        if (v.stereoBoxes[0]) return 0;
        for (size_t i = 0; i < StereoBits.size(); ++i)
            if (v.stereoBoxes[i + 1]) mask |= StereoBits[i];
        // "Front" is the pair a two-speaker card has: kept, as it sounds.
        if (speakerCount <= 2) mask &= ~(2 | 4);
    } else {
        for (size_t i = 0; i < v.monoBoxes.size(); ++i)
            if (v.monoBoxes[i]) mask |= 16 << i;
        // Two speakers leave only the first two mono boxes: boxes 0 and 2 give 16 | 64 = 80,
        // masked to 16. The bits 1024 and 2048 go in the next step, which also applies to such
        // cards.
        if (speakerCount <= 2) mask &= ~(64 | 128 | 256 | 512);
    }
    if (speakerCount <= 6) mask &= ~(8 | 1024 | 2048);
    return mask;
}

// The record comes in by value, so whatever is not assigned here passes through from the caller's
// base record. Most conversions mirror valuesFromRow; change the two together.
CueRecord recordFromValues(const EditorValues& v, const RecordContext& ctx, CueRecord r) {
    const QString call = v.call.trimmed();
    r.Description =
        cueTextThatFits(call.isEmpty() ? v.description : call + '-' + v.description, 120);
    r.File = cueTextThatFits(v.file, 120);
    r.LevelL = v.levelL;
    r.LevelR = v.levelR;
    const QString mix = v.mixTime.trimmed().isEmpty() ? QStringLiteral("0") : v.mixTime.trimmed();
    // Without a mix time there is no move between levels, so the end levels take the start levels:
    // start 80 and end 30 are stored as 80 and 80. Video types keep theirs, since those sliders
    // hold brightness and sound.
    const bool noFade = mix == QLatin1String("0") && !isVideoType(v.type);
    r.Level2L = noFade ? v.levelL : v.level2L;
    r.Level2R = noFade ? v.levelR : v.level2R;
    r.FadeIn = toInt(mix);
    r.Loop = v.loop ? QStringLiteral("1") : QStringLiteral("0");
    const int fade = toInt(v.fadeTime);
    r.FadeTime = v.autoFade ? -fade : fade;
    r.Eq1 = v.eq[0], r.Eq2 = v.eq[1], r.Eq3 = v.eq[2], r.Eq4 = v.eq[3], r.Eq5 = v.eq[4];
    r.Reverb1 = v.reverbMix;
    r.Reverb2 = v.reverbTime;
    r.CueType = QString::number(v.type);
    r.Advance = QString::number(v.type == 5 ? v.advance + 6 : v.advance);
    r.AutoPlay = v.autoPlay ? QStringLiteral("1") : QStringLiteral("0");
    r.TextColor = v.textColor;
    // The order matters: a file box of "0" is tested last, so its colour wins over the green of an
    // automatic cue.
    if (ctx.autoColor) {
        if (v.advance == 5 || v.autoPlay) r.TextColor = 0x00FF00;
        if (r.File == QLatin1String("0")) r.TextColor = 0x2F90FF;
    }
    r.BgndColor = v.bgndColor;
    const QString device = v.powerDevice.trimmed();
    // Power is stored only for types 0 and 1 with both an action and a device; otherwise it is
    // cleared. The cut at 10 leaves nine characters for the device after the action digit.
    r.Power = !device.isEmpty() && v.type < 2 && v.powerAction > 0
                  ? (QString::number(v.powerAction) + device).left(10)
                  : QString();
    r.Speakers = speakerMask(v, ctx.speakerCount);
    r.TriggerKey = v.triggerKey;
    r.MasterVolume = ctx.masterVolume;
    r.Card = QString::number(std::clamp(v.card, 0, 9));
    r.Action = QString::number(std::clamp(v.action, 0, 5));
    r.Stereo = v.stereo ? QStringLiteral("1") : QStringLiteral("0");
    r.XFade = v.xfade ? QStringLiteral("1") : QStringLiteral("0");
    int ports = 0;
    for (size_t i = 0; i < v.netPorts.size(); ++i)
        if (v.netPorts[i]) ports |= 1 << i;
    r.NetPorts = v.type == 8 ? ports : 0;
    r.FadeOut = toInt(v.outTime);
    // The cap works from above only, so a negative position such as -20 is kept.
    r.VideoX = qint16(std::min(toInt(v.videoX), 100));
    r.VideoY = qint16(std::min(toInt(v.videoY), 100));
    r.VideoW = qint16(std::min(toInt(v.videoW), 100));
    r.VideoH = qint16(std::min(toInt(v.videoH), 100));
    r.TimeTrigger = v.timeLine;
    const bool noTime = !v.timeLine || v.timeCue.trimmed().isEmpty();
    // -1 stands for no watched cue and also covers text that is no number. It must not become 0,
    // because 0 selects timecode below.
    r.TimeRefCue = noTime ? -1 : toInt(v.timeCue, -1);
    r.TimeOffset =
        !v.timeLine || v.timeSpot.trimmed().isEmpty() ? -1.0f : float(toDouble(v.timeSpot));
    if (v.timeLine && r.TimeRefCue == 0) {
        const auto label = timecode::parseLabel(v.timeSpot.trimmed().toStdString());
        r.TimeOffset = label ? float(timecode::packLabel(*label)) : -1.0f;
    }
    r.StartTime = toDouble(v.startTime);
    r.StopTime = toDouble(v.stopTime);
    return r;
}

QString nextCueCall(const QString& lastDescription, int recordCount) {
    if (recordCount < 2) return QStringLiteral("S1");
    const int dash = lastDescription.indexOf('-');
    if (dash < 0 || dash >= 6) return {};
    const QString before = lastDescription.left(dash);
    QString prefix, rest = before;
    // At most two leading non-digits form the prefix: "LX7" splits into "LX" and 7 and gives
    // "LX9". "ABC5" leaves "C5", which is no number, so the call is returned unchanged.
    for (int i = 0; i < 2 && !rest.isEmpty() && !IsNumeric(rest.left(1)); ++i) {
        prefix += rest.at(0);
        rest.remove(0, 1);
    }
    bool ok = false;
    const double n = rest.trimmed().toDouble(&ok);
    if (!IsNumeric(rest) || !ok) return before;
    return prefix + QString::number(Trunc(n + 2));
}

// k counts from 0 while the cue numbers in the text count from 1: k = 4 gives "Control cue for #5"
// and file "5". All other fields, the type included, are copied from the added cue.
CueRecord controlCueFor(const CueRecord& added, int k) {
    CueRecord r = added;
    r.Description = "Control cue for #" + QString::number(k + 1);
    r.File = QString::number(k + 1);
    r.Action = QStringLiteral("3");
    r.Advance = QStringLiteral("1");
    return r;
}

QString storedFileName(const QString& file, const QString& cueFolder) {
    // Text without "/" is returned untouched, which covers bare file names and cue numbers.
    if (!file.contains('/') || cueFolder.isEmpty()) return file;
    const QFileInfo info(file);
    // Cleaning and upper-casing both sides makes the comparison ignore case and a trailing slash:
    // "c:/shows/rain.wav" with cue folder "C:/Shows/" is stored as "rain.wav".
    const QString folder = QDir::cleanPath(info.absolutePath()).toUpper();
    return folder == QDir::cleanPath(cueFolder).toUpper() ? info.fileName() : file;
}

bool hasVideoExtension(const QString& file) {
    return IsVideo(file) || IsPicture(file);
}

QString writeFolderPlaylist(const QString& folder, QString* failure) {
    const QDir dir(folder);
    QByteArray text;
    // Files are grouped by pattern, then sorted by name without regard to case, so every mp3 comes
    // before the first ogg. "*.aif" does not match ".aiff" names, so no file is listed twice.
    for (const char* pattern : {"*.mp3", "*.ogg", "*.wav", "*.m4a", "*.wma", "*.aif", "*.aiff"}) {
        const QStringList names =
            dir.entryList({QLatin1String(pattern)}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QString& name : names)
            text += (dir.absoluteFilePath(name) + "\r\n").toUtf8();
    }
    const QString path = dir.absoluteFilePath(QStringLiteral("playlist.m3u"));
    QFile::remove(path);
    const QString error = SafeFile::write(path, text);
    // The caller's string is set on success too, to empty. A folder without matching files is no
    // failure: an empty playlist is written and its path returned.
    if (failure) *failure = error;
    return error.isEmpty() ? path : QString();
}
