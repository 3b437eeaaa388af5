// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/tools/cuefiletools.h"

#include "common/pathcase.h"
#include "common/safefile.h"
#include "common/win1252.h"
#include "tavrel/playback/filekinds.h"
#include "tavrel/playback/playlistreader.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/cuesave.h"
#include "tavrel/show/editorvalues.h"
#include "tavrel/show/showformat.h"
#include "tavrel/tools/findfiles.h"
#include "tavrel/tools/mediacopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace CueFileTools {

namespace {

// The extension starts at the last dot, includes it and is lower-cased: "Mix.v2.M3U" gives ".m3u".
// A name without a dot gives an empty string.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

QString mismatchText(const QString& path) {
    return path + ": Cue file appears to be from an earlier version. Please import it before use.";
}

} // namespace

// Reads a whole show into memory, or returns nullopt with the reason in failure. An empty file is
// a valid show without cues. On success failure is left untouched, so callers pass in an empty
// string and can go on using it for their next step.
std::optional<std::vector<CueRecord>> readShow(const QString& path, QString& failure) {
    // Tested before the file is opened, so an oversized file is not pulled into memory by readAll.
    if (CueFile::tooLarge(path)) {
        failure = QStringLiteral("%1 is too large to be a show (a show holds at most %2 cues)")
                      .arg(path)
                      .arg(CueFile::MaxCues);
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        failure = "Could not open " + path + ": " + f.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    std::vector<CueRecord> records;
    // Only whole records are taken. Trailing bytes that do not fill one are ignored: two records
    // and ten more bytes give two cues.
    for (qsizetype at = 0; at + CueRecord::Size <= bytes.size(); at += CueRecord::Size)
        records.push_back(CueRecord::fromBytes(std::span<const std::uint8_t, CueRecord::Size>(
            reinterpret_cast<const std::uint8_t*>(bytes.constData() + at), CueRecord::Size)));
    // There were bytes, but too few for a single record, so this is not the empty show accepted
    // below.
    if (records.empty() && !bytes.isEmpty()) {
        failure = mismatchText(path);
        return std::nullopt;
    }
    if (records.empty()) return records;
    // The first record stands for the whole file; the later ones are not tested for their layout.
    const CueFileFormat format = checkFormat(records.front());
    // The first record suggests the previous layout, and the whole file has to confirm it before
    // the advice to open it is given. If it does not, the general mismatch text below is used.
    if (format == CueFileFormat::PreviousLayout && isPreviousLayout(bytes)) {
        failure =
            path + " is a cue file of the earlier 380-byte layout: open it once to update it.";
        return std::nullopt;
    }
    if (format != CueFileFormat::Current) {
        failure = mismatchText(path);
        return std::nullopt;
    }
    return records;
}

// The counterpart of readShow: the records are put one after another with no header between or
// before them. It returns an empty string on success. No records give an empty file, which
// readShow accepts again.
QString writeShow(const QString& path, const std::vector<CueRecord>& records) {
    QByteArray bytes;
    bytes.reserve(qsizetype(records.size()) * CueRecord::Size);
    for (const CueRecord& r : records) {
        const CueRecord::Bytes b = r.toBytes();
        bytes.append(reinterpret_cast<const char*>(b.data()), CueRecord::Size);
    }
    return SafeFile::write(path, bytes);
}

// Cuts at the first semicolon: "clip.mp4;0,100" gives "clip.mp4" and "0,100". No semicolon gives
// no suffix at all, which is kept apart from the empty suffix of "clip.mp4;".
FileParts splitFile(const QString& file) {
    const qsizetype semi = file.indexOf(';');
    if (semi < 0) return {file, std::nullopt};
    return {file.left(semi), file.mid(semi + 1)};
}

// Takes what follows the last separator of either kind, so "C:\Snd\a.wav" gives "a.wav". Without a
// separator both searches return -1 and the whole text is kept.
QString bareName(const QString& file) {
    const qsizetype cut = std::max(file.lastIndexOf('/'), file.lastIndexOf('\\'));
    return file.mid(cut + 1);
}

bool isCommandFile(const QString& file) {
    return IsCommand(file);
}

// Create Cue File from files ---------------------------------------------------

CueRecord builtCue(const QString& mediaPath, const Settings& s, int masterVolume) {
    const QString name = QFileInfo(mediaPath).fileName();
    CueRecord r;
    // The description ends at the first dot, not at the extension: "01.Intro.wav" gives "01".
    r.Description = cueTextThatFits(name.section('.', 0, 0), 120);
    r.File = mediaPath;
    r.LevelL = r.LevelR = 100;
    r.Loop = QStringLiteral("0");
    r.Reverb1 = -20;
    r.Advance = QString::number(s.Advance);
    r.AutoPlay = QStringLiteral("0");
    // Pictures are treated as video cues, so they too get type 4 and a time suffix, whatever cue
    // type the settings name.
    const bool video = IsVideo(name) || IsPicture(name);
    r.CueType = video ? QStringLiteral("4") : QString::number(s.CueType);
    if (video) {
        // As the editor makes a new video cue: full brightness and sound at
        // both ends, the whole picture, stopping at the file's own end.
        const EditorValues defaults;
        r.Level2L = defaults.level2L;
        r.Level2R = defaults.level2R;
        r.VideoX = qint16(defaults.videoX.toInt());
        r.VideoY = qint16(defaults.videoY.toInt());
        r.VideoW = qint16(defaults.videoW.toInt());
        r.VideoH = qint16(defaults.videoH.toInt());
        // A length that cannot be measured, or is zero, is replaced by 100, which makes the suffix
        // ";0,100".
        const qint64 length = measureVideoLength(mediaPath);
        r.File += ";0," + QString::number(length > 0 ? length : 100);
    }
    r.FadeTime = s.FadeDur;
    r.TextColor = s.TextColor;
    r.BgndColor = s.BgndColor;
    r.MasterVolume = masterVolume;
    // Card is one less than Device, with 0 as its floor: Device 3 gives "2", while 1 and 0 both
    // give "0".
    r.Card = QString::number(std::max(s.Device - 1, 0));
    r.Action = QStringLiteral("0");
    r.Stereo = QStringLiteral("1");
    r.XFade = QStringLiteral("0");
    return r;
}

// Opens the file for real, so the system's own answer decides and its error text becomes the
// reason; an empty string means it can be read. O_NONBLOCK keeps the open from waiting when the
// path is a pipe without a writer.
QString unreadableReason(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return {};
}

QString unreadableText(const QString& path, const QString& reason) {
    return path + " cannot be read (" + reason + ") and is not added.";
}

// splitFile cuts at the first semicolon, so a path such as "/a;b/x.wav" would be read back as the
// file "/a" with a suffix. That is why such a path is refused before a cue is built.
QString whyNotNameable(const QString& path) {
    if (path.contains(';'))
        return path + ": a cue cannot name a file whose path holds \";\" (it separates a video "
                      "cue's times); rename the file or folder";
    // The six characters of ";0,100" are counted in advance for video and pictures, because
    // builtCue appends a time suffix to the path. This leaves 114 bytes for the path itself.
    if (!cueTextFits(path + (IsVideo(path) || IsPicture(path) ? ";0,100" : ""), 120))
        return path + ": the path is too long for a cue (120 bytes as stored); move the file "
                      "to a shorter path";
    return {};
}

// Each path ends in exactly one of the three lists, and the cues keep the order of the selection.
// The name is tested first, so a path no cue can hold is not opened at all.
BuildResult buildCues(const QStringList& media, const Settings& s, int masterVolume) {
    BuildResult result;
    for (const QString& path : media) {
        if (const QString why = whyNotNameable(path); !why.isEmpty())
            result.refused << why;
        else if (const QString reason = unreadableReason(path); !reason.isEmpty())
            result.unreadable << unreadableText(path, reason);
        else
            result.records.push_back(builtCue(path, s, masterVolume));
    }
    return result;
}

// Create Playlist from Folder ------------------------------------------------------

std::optional<QString> writePlaylist(const QString& folder, QString& failure) {
    const QDir dir(folder);
    QByteArray text;
    // The playlist is ordered by pattern first and by name within each, so the mp3 files come
    // before the ogg files. QDir matches without regard to case by default and against the whole
    // name: "TAKE.MP3" is found, and "*.aif" does not take "x.aiff" a second time.
    for (const char* pattern : {"*.mp3", "*.ogg", "*.wav", "*.m4a", "*.wma", "*.aif", "*.aiff"})
        for (const QString& name :
             dir.entryList({QLatin1String(pattern)}, QDir::Files | QDir::Hidden, QDir::Name))
            text += (dir.absolutePath() + '/' + name).toUtf8() + "\r\n";
    const QString path = dir.absoluteFilePath(QStringLiteral("playlist.m3u"));
    failure = SafeFile::write(path, text);
    if (!failure.isEmpty()) return std::nullopt;
    return path;
}

// Append a Cue File ----------------------------------------------------------------

QString appendShow(const QString& showPath, const QString& otherPath) {
    QString failure;
    // Both shows are read completely before anything is written, so a second file that cannot be
    // read leaves the first unchanged. It also means a show can be appended to itself, which
    // doubles its cues.
    auto show = readShow(showPath, failure);
    if (!show) return failure;
    const auto other = readShow(otherPath, failure);
    if (!other) return failure;
    show->insert(show->end(), other->begin(), other->end());
    return writeShow(showPath, *show);
}

// Backup the Cue File -------------------------------------------------------------------

QString BackupReport::summary() const {
    QString text = QString::number(copied) + (copied == 1 ? " file" : " files") + " copied.";
    if (!missing.isEmpty()) text += "\n\rMissing:\n\r" + missing.join("\n\r");
    if (!errors.isEmpty()) text += "\n\rNot copied:\n\r" + errors.join("\n\r");
    return text;
}

namespace {

// Copies the files the cues name into `folder` and reduces their File texts.
class MediaBundler {
public:
    // The report is held by reference and filled while the cues are bundled, so it must outlive
    // the bundler. The folder has to exist already; backupShow makes it.
    MediaBundler(const QString& showFolder, const QString& folder, BackupReport& report)
        : showFolder_(showFolder), folder_(folder), report_(report) {}

    // Changes the File of one cue to a bare name once its media is settled. Cues without a file
    // and command cues are left alone. The same bundler has to see all cues of a show, because it
    // remembers which names are taken.
    void bundle(CueRecord& r) {
        const FileParts parts = splitFile(r.File);
        if (parts.file.isEmpty() || isCommandFile(parts.file)) return;
        const QString source = FindFileNoCase(parts.file, showFolder_);
        // The name on disk: cues keep names in lower case.
        const QString name = source.isEmpty() ? bareName(parts.file) : QFileInfo(source).fileName();
        if (source.isEmpty()) {
            // A file named by several cues is listed once. The cue is still reduced to the bare
            // name below, as for a copied file.
            if (!report_.missing.contains(parts.file)) report_.missing << parts.file;
        } else if (extensionOf(name) == QLatin1String(".m3u")) {
            if (!bundlePlaylist(source, name)) return;
        } else if (!copyOnce(source, name)) {
            return; // the cue keeps naming the original
        }
        // The suffix is put back behind the new name, so a video cue keeps its times.
        r.File = (FileParts{name, parts.suffix}).joined().left(120);
    }

private:
    // A playlist plays its entries: each is copied too, and the bundle's
    // playlist names them by bare name (an entry that could not be copied
    // keeps its full path and is reported). False when the playlist itself
    // could not be written.
    bool bundlePlaylist(const QString& source, const QString& name) {
        // The name is known already, so copyOnce copies nothing here: it returns true for the same
        // playlist and reports a clash for a different one.
        if (const auto it = copied_.constFind(name); it != copied_.constEnd())
            return copyOnce(source, name); // the same playlist again, or a clash
        PlaylistReader list;
        if (!list.open(source)) {
            report_.errors << source + ": the playlist cannot be read";
            return false;
        }
        QByteArray text;
        for (const QString& entry : list.entries()) {
            const QString found = list.resolve(entry);
            if (found.isEmpty()) {
                const QString what = entry + " (in " + name + ')';
                if (!report_.missing.contains(what)) report_.missing << what;
                // The entry stays in the list with its old text, so the bundled playlist keeps the
                // number and order of its entries.
                text += entry.toUtf8() + "\r\n";
                continue;
            }
            const QString entryName = QFileInfo(found).fileName();
            text += (copyOnce(found, entryName) ? entryName : found).toUtf8() + "\r\n";
        }
        // The playlist is written last, when it is settled for each entry whether it goes by bare
        // name or by full path.
        if (const QString failure = SafeFile::write(folder_ + '/' + name, text);
            !failure.isEmpty()) {
            report_.errors << failure;
            return false;
        }
        // The playlist was written from text and did not pass through copyOnce, so its name, its
        // file identity and the count are recorded here. Without this, a later file of the same
        // name could replace it.
        copied_.insert(name, QFileInfo(source).canonicalFilePath());
        remember(folder_ + '/' + name);
        ++report_.copied;
        return true;
    }

    // False when this cue must keep its old File.
    bool copyOnce(const QString& source, const QString& name) {
        const QString canonical = QFileInfo(source).canonicalFilePath();
        const QString target = folder_ + '/' + name;
        // Names differing only in case are two files, unless the folder does
        // not tell them apart (a stick formatted for Windows): then the name
        // opens a file this bundle already wrote under another name.
        const auto it = copied_.constFind(name);
        // With "/a/Take.wav" already copied, "/b/Take.wav" has the same name but another source
        // and is refused. For "/b/take.wav" the name is new, so the second test asks whether the
        // target opens a file written earlier.
        if ((it != copied_.constEnd() && *it != canonical) ||
            (it == copied_.constEnd() && writtenHere(target))) {
            report_.errors << source + ": another file named " + name +
                                  " is already in the backup; the cue keeps its full path";
            return false;
        }
        // The same source under the same name again needs no second copy and is not counted twice.
        if (it != copied_.constEnd()) return true;
        QString failure;
        // When the backup goes into the folder the media lies in, the target is the source itself
        // and must not be copied onto itself. It is still recorded and counted. A target that does
        // not exist has an empty canonical path, so it differs from the source and is copied.
        if (QFileInfo(target).canonicalFilePath() != canonical) // not already there
            failure = copyIntoFolder(source, folder_, name);
        if (!failure.isEmpty()) {
            report_.errors << failure;
            return false;
        }
        copied_.insert(name, canonical);
        // This has to follow the copy, because the identity can only be read from a file that
        // exists.
        remember(target);
        ++report_.copied;
        return true;
    }

    // Device and inode identify a file whatever spelling of its name led to it. When ok is false
    // the pair is meaningless and must not be used.
    static std::pair<dev_t, ino_t> fileId(const QString& path, bool* ok) {
        struct stat st {};
        *ok = ::stat(QFile::encodeName(path).constData(), &st) == 0;
        return {st.st_dev, st.st_ino};
    }
    void remember(const QString& target) {
        bool ok = false;
        const auto id = fileId(target, &ok);
        if (ok) written_.insert(id);
    }
    // A target that does not exist has no identity and counts as not written, which leaves the
    // name free.
    bool writtenHere(const QString& target) const {
        bool ok = false;
        const auto id = fileId(target, &ok);
        return ok && written_.contains(id);
    }

    QString showFolder_, folder_;
    BackupReport& report_;
    QHash<QString, QString> copied_;            // bare name -> the file copied under it
    std::set<std::pair<dev_t, ino_t>> written_; // the files this bundle wrote
};

} // namespace

BackupReport backupShow(const QString& showPath, const QString& backupPath, bool withMedia) {
    BackupReport report;
    if (QFileInfo(showPath).absoluteFilePath() == QFileInfo(backupPath).absoluteFilePath()) {
        report.failure = QStringLiteral(
            "To be a backup, the new file must either have a different name or location.");
        return report;
    }
    const QString folder = QFileInfo(backupPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        report.failure = "Could not make the folder " + folder;
        return report;
    }
    // The bytes are copied without being parsed, so a show of any layout can be backed up this
    // way. The route with media goes through readShow and takes the current layout only.
    if (!withMedia) { // a copy of every byte
        QFile show(showPath);
        report.failure = show.open(QIODevice::ReadOnly)
                             ? SafeFile::write(backupPath, show.readAll())
                             : "Could not open " + showPath + ": " + show.errorString();
        return report;
    }
    auto records = readShow(showPath, report.failure);
    if (!records) return report;
    MediaBundler bundler(QFileInfo(showPath).absolutePath(), folder, report);
    // The cues are bundled in show order, so when two sources share a name the earlier cue gets it
    // and the later one keeps its full path.
    for (CueRecord& r : *records)
        bundler.bundle(r);
    // Written after all cues have their new File texts. Media problems are in the report and do
    // not stop this; failure tells only whether the show itself was written.
    report.failure = writeShow(backupPath, *records);
    return report;
}

// Relocate Sound Files ------------------------------------------------------------------

namespace {

// The files under `root` named `name` literally ("[", "*" and "?" would be
// wildcards): in its own case first ("Take.wav" and "take.wav" are two
// files), then, when `anyCase`, without regard to case for shows from
// Windows, with a warning when that finds several distinct names.
QStringList findMoved(const QString& root, const QString& file, const QString& name, bool anyCase,
                      RelocateReport& report) {
    QStringList found;
    QString mask = name;
    // The bracket has to be replaced first, because the other two replacements insert brackets of
    // their own. "Take[1]?.wav" becomes "Take[[]1][?].wav".
    mask.replace('[', QStringLiteral("[[]"))
        .replace('*', QStringLiteral("[*]"))
        .replace('?', QStringLiteral("[?]"));
    FindFiles(found, root, mask, true);
    if (!found.isEmpty() || !anyCase) return found;
    FindFiles(found, root, mask);
    QStringList names;
    // Collects distinct names rather than paths: "Take.wav" in two folders is one name and gives
    // no warning, while "Take.wav" beside "TAKE.WAV" does.
    for (const QString& f : found)
        if (!names.contains(QFileInfo(f).fileName())) names << QFileInfo(f).fileName();
    if (names.size() > 1)
        report.warnings << file + ": files differing only in case (" + names.join(", ") + "); " +
                               found.first() + " was taken";
    return found;
}

} // namespace

// Works on its own copy of the records and returns them all in the same order, so the caller can
// write the result straight back. A cue whose file is not found keeps its File and is noted in the
// report.
std::vector<CueRecord> relocateCues(std::vector<CueRecord> records, const QString& folder,
                                    RelocateReport& report) {
    const QString root = QDir(folder).absolutePath(); // cues name files by full path
    for (CueRecord& r : records) {
        const FileParts parts = splitFile(r.File);
        if (parts.file.isEmpty() || isCommandFile(parts.file)) continue;
        // "\" is a folder separator in shows from Windows, but an ordinary
        // character of a Linux name ("a\b.wav"): a file of the whole last
        // component's name is taken first, in its own case only.
        const QString linuxName = parts.file.mid(parts.file.lastIndexOf('/') + 1);
        // The two names differ only when a backslash follows the last slash: "/x/a\b.wav" gives
        // "a\b.wav" and "b.wav". If they are equal, the first search is skipped.
        const QString name = bareName(parts.file);
        QStringList found;
        if (linuxName != name) found = findMoved(root, parts.file, linuxName, false, report);
        if (found.isEmpty()) found = findMoved(root, parts.file, name, true, report);
        // The existence test follows symbolic links, so a link whose target is gone counts as not
        // found.
        if (found.isEmpty() || !QFileInfo::exists(found.first())) {
            report.notFound << parts.file;
            continue;
        }
        // The suffix is joined on before the length is tested, because both have to fit into the
        // File text together.
        const QString moved = (FileParts{found.first(), parts.suffix}).joined();
        if (!cueTextFits(moved, 120)) { // never cut: the cue keeps its old path
            report.notFound << parts.file + " (found as " + found.first() +
                                   ", a path too long for a cue)";
            continue;
        }
        r.File = moved;
        // Counts cues rather than files, and includes a cue whose file was found at its old path.
        ++report.relocated;
    }
    return records;
}

} // namespace CueFileTools
