// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/tools/cuefilecommands.h"

#include "common/delay.h"
#include "common/dialogs.h"
#include "common/safefile.h"
#include "common/writelog.h"
#include "tavrel/show/show.h"
#include "tavrel/show/showformat.h"
#include "tavrel/tools/cueexport.h"
#include "tavrel/tools/cuefiletools.h"
#include "tavrel/tools/showcheck.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString CueFilter = QStringLiteral("Cue Files (*.cue)|*.CUE");

// Takes the text before the first carriage return, or the whole text when there is none. An empty
// answer from a cancelled dialog stays empty, which the callers test for.
QString firstLine(const QString& name) {
    return name.section('\r', 0, 0);
}

} // namespace

// The default openShow captures this, so the object has to stay in place while the hook can be
// called: the hook of a copy would still act through the first object.
CueFileCommands::CueFileCommands(Show& show, const Settings& settings, Hooks hooks)
    : show_(show), settings_(settings), hooks_(std::move(hooks)) {
    if (!hooks_.openShow)
        hooks_.openShow = [this](const QString& path) {
            // The path goes in first because OpenCueFile takes no argument and works on the show's
            // own path.
            show_.setCueFilePath(path);
            show_.OpenCueFile();
        };
}

QString CueFileCommands::currentFolder() const {
    return show_.cueFilePath().isEmpty() ? QString()
                                         : QFileInfo(show_.cueFilePath()).absolutePath();
}

// Reads the current show from disk again. Commands that close the show's file come through here on
// their way out, cancelled and failed runs included. Nothing is read when the path is empty or
// names no regular file.
void CueFileCommands::reload() {
    if (QFileInfo(show_.cueFilePath()).isFile()) show_.ReadCues(show_.cueFilePath());
}

// Logs the failure and then shows it. It returns nothing, so void commands can write "return
// failed(...)", while bool methods use the comma form "return failed(...), false".
void CueFileCommands::failed(const QString& title, const QString& failure) {
    WriteLog(title + ": " + failure);
    ShowMessage(title, failure, DialogKind::Error, Ok);
}

// The target is asked for before the media because its folder is where the media dialog starts.
// Cancelling either dialog ends the command before anything is written.
void CueFileCommands::CreateCueFileClick() {
    const QString path =
        firstLine(dialogs().saveFileName(QStringLiteral("Cuefile Name to Save to"), CueFilter,
                                         currentFolder(), QStringLiteral("cue")));
    if (path.isEmpty()) return;
    const QStringList media = dialogs().openFileNames(
        QStringLiteral("Select Sound files"),
        QStringLiteral("Sound Files (*.wav, *.mp3, *.wma, *.ogg, *.cda, *.m3u, *.m4a, *.flac, "
                       "*.ac3, *.aif, *.aiff)|*.WAV;*.MP3;*.WMA;*.OGG;*.CDA;*.M3U;*.M4A;*.FLAC;"
                       "*.AC3;*.AIF;*.AIFF|All Files (*.*)|*.*"),
        QFileInfo(path).absolutePath());
    if (media.isEmpty()) return;
    const CueFileTools::BuildResult built =
        CueFileTools::buildCues(media, settings_, hooks_.masterVolume());
    // Files left out are reported but do not stop the command: unreadable ones get a message each,
    // refused ones share a list, and the show is written with the cues that were built.
    for (const QString& why : built.unreadable)
        ShowMessage(QStringLiteral("Copy problem"), why, DialogKind::Plain, Ok);
    if (!built.refused.isEmpty())
        ShowMessage(QStringLiteral("Create Cue File"),
                    "These files were not added:\n" + built.refused.join('\n'), DialogKind::Warning,
                    Ok);
    // An empty string means success, here and for the other writing functions of CueFileTools. On
    // failure the command ends before openShow, so the current show stays as it is.
    if (const QString failure = CueFileTools::writeShow(path, built.records); !failure.isEmpty())
        return failed(QStringLiteral("Create Cue File"), failure);
    Delay(0, 50);
    hooks_.openShow(path);
}

// Cancelling and failing both return an empty string; only a failure is also shown. The loaded
// show is neither closed nor read again.
QString CueFileCommands::CreateListClick() {
    const QString folder = dialogs().folderName(QStringLiteral("Select Folder "), currentFolder());
    if (folder.isEmpty()) return {};
    QString failure;
    const auto playlist = CueFileTools::writePlaylist(folder, failure);
    if (!playlist) failed(QStringLiteral("Create Playlist"), failure);
    return playlist.value_or(QString());
}

void CueFileCommands::AppendaCueFile1Click() {
    const QString other = dialogs().openFileName(QStringLiteral("Select Cue file to Add on"),
                                                 CueFilter, currentFolder());
    if (other.isEmpty()) return;
    // The show's file is closed because appendShow rewrites that same path.
    show_.file().close();
    Delay(0, 50);
    if (const QString failure = CueFileTools::appendShow(show_.cueFilePath(), other);
        !failure.isEmpty())
        failed(QStringLiteral("Append a Cue File"), failure);
    Delay(0, 50);
    // Runs after success and failure alike, since the file was closed above in both cases.
    reload();
}

void CueFileCommands::S1Click() {
    const bool withMedia =
        ShowMessage(QStringLiteral("Include Sound Files?"),
                    QStringLiteral("Would you like to copy all the sound files as well?\r"
                                   "The backup Cue File will be changed accordingly!"),
                    DialogKind::Confirmation, Yes | No) == Yes;
    const QString path =
        firstLine(dialogs().saveFileName(QStringLiteral("Backup File Name and Location"), CueFilter,
                                         show_.cueFilePath(), QStringLiteral("cue")));
    if (path.isEmpty()) return;
    // Both sides are made absolute first, so a relative and an absolute spelling of one file
    // compare equal. backupShow tests this too, but here the user is told before the show's file
    // is closed.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(show_.cueFilePath()).absoluteFilePath()) {
        ShowMessage(QStringLiteral("File Name Error"),
                    QStringLiteral("To be a backup, the new file must either have a different "
                                   "name or location."),
                    DialogKind::Error, Cancel);
        return;
    }
    // Closing waits until the last early return is behind, so those returns need no reload.
    show_.file().close();
    const CueFileTools::BackupReport report =
        CueFileTools::backupShow(show_.cueFilePath(), path, withMedia);
    // Comes before the report is looked at, so the current show is loaded again whether or not the
    // backup worked.
    reload();
    if (!report.failure.isEmpty())
        return failed(QStringLiteral("Backup the Cue File"), report.failure);
    // These are media files that could not be bundled; the backup itself was written. They go to
    // the log one by one and appear again in the summary below.
    for (const QString& error : report.errors)
        WriteLog("Backup: " + error);
    // A backup without media ends without a message when it succeeds. With media, one missing or
    // uncopied file is enough to turn the message into a warning.
    if (withMedia)
        ShowMessage(QStringLiteral("Backup complete"), path + "\n\r" + report.summary(),
                    report.missing.isEmpty() && report.errors.isEmpty() ? DialogKind::Information
                                                                        : DialogKind::Warning,
                    Ok);
}

// Judges the file by its first record alone. A current layout passes, the previous layout is
// upgraded in place and then passes, and the rest is refused with a message. The caller still has
// to reload the current show after false.
bool CueFileCommands::acceptShowFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("Relocate Sound Files"),
                      "Could not open " + path + ": " + f.errorString()),
               false;
    const QByteArray head = f.read(CueRecord::Size);
    // Closed before the upgrade below, which works on the same path by name.
    f.close();
    // This also lets through a non-empty file shorter than one record; readShow refuses that one
    // later, while it reads an empty file as a show without cues.
    if (head.size() < CueRecord::Size) return true; // no record: nothing to check
    const CueRecord first = CueRecord::fromBytes(std::span<const std::uint8_t, CueRecord::Size>(
        reinterpret_cast<const std::uint8_t*>(head.constData()), CueRecord::Size));
    CueFileFormat format = checkFormat(first);
    if (format == CueFileFormat::PreviousLayout) {
        const UpgradeResult upgrade = upgradePreviousLayout(path);
        if (upgrade.status == UpgradeResult::Upgraded) {
            ShowMessage(QStringLiteral("Tavrel file updated"),
                        QStringLiteral("Cue file was from an earlier version. It has been "
                                       "updated.\n\rYou may want to edit each cue to check."),
                        DialogKind::Information, Ok);
            return true;
        }
        if (upgrade.status == UpgradeResult::Failed)
            return failed(QStringLiteral("Relocate Sound Files"), upgrade.failure), false;
    }
    // The previous layout also gets here when the upgrade reported neither Upgraded nor Failed.
    // The format is unchanged then, so the file is refused like other old ones.
    if (format == CueFileFormat::Current) return true;
    ShowMessage(QStringLiteral("Possible Tavrel file mismatch"),
                QStringLiteral("Cue file appears to be from an earlier version. Please import it "
                               "before use."),
                DialogKind::Error, Ok);
    return false;
}

void CueFileCommands::RelocateSoundFiles1Click() {
    const QString path = dialogs().openFileName(QStringLiteral("Select existing Cue file"),
                                                CueFilter, currentFolder());
    if (path.isEmpty()) return;
    // The chosen file may be the loaded show, so its file is closed before anything is rewritten.
    // From here on each early return goes through reload.
    show_.file().close();
    if (!acceptShowFile(path)) return reload();
    const QString folder = dialogs().folderName(
        QStringLiteral("What directory are the files in now?"), QFileInfo(path).absolutePath());
    // An upgrade made by acceptShowFile is already on disk at this point and stays there when the
    // folder question is cancelled.
    if (folder.isEmpty()) return reload();
    QString failure;
    auto records = CueFileTools::readShow(path, failure);
    CueFileTools::RelocateReport report;
    // One failure text serves both steps: it holds the reason from readShow when there are no
    // records, otherwise the result of the write. The report is filled before the write starts,
    // because relocateCues runs to produce its argument.
    if (records)
        failure =
            CueFileTools::writeShow(path, CueFileTools::relocateCues(*records, folder, report));
    if (!failure.isEmpty()) {
        failed(QStringLiteral("Relocate Sound Files"), failure);
        return reload();
    }
    QString summary = QString::number(report.relocated) + " files relocated.";
    for (const QString& warning : report.warnings)
        summary += "\n\r" + warning;
    // The result is not used: findings are shown, but the relocated show is opened all the same.
    showFindings(path, QStringLiteral("Relocate Sound Files"), summary);
    Delay(0, 50);
    hooks_.openShow(path);
}

// The cues are read from the show's file, so the table holds what was last saved there. The show
// is only read, which is why this command neither closes nor reloads it.
void CueFileCommands::ExportCueFile1Click() {
    const QString path = firstLine(dialogs().saveFileName(
        QStringLiteral("Export Cue File to CSV"), QStringLiteral("CSV Files (*.csv)|*.CSV"),
        CueExport::csvPath(show_.cueFilePath()), QStringLiteral("csv")));
    if (path.isEmpty()) return;
    QString failure;
    const auto records = CueFileTools::readShow(show_.cueFilePath(), failure);
    if (records) failure = SafeFile::write(path, CueExport::csv(*records));
    if (!failure.isEmpty()) failed(QStringLiteral("Export Cue File to CSV"), failure);
}

// Asks for no name: the path follows from the show's own path, and the closing message tells the
// user where the text went.
void CueFileCommands::TextCueFile() {
    const QString path = CueExport::descriptionsPath(show_.cueFilePath());
    QString failure;
    const auto records = CueFileTools::readShow(show_.cueFilePath(), failure);
    if (records) failure = SafeFile::write(path, CueExport::descriptions(*records));
    if (!failure.isEmpty()) return failed(QStringLiteral("Export Cue Descriptions"), failure);
    ShowMessage(QStringLiteral("Export complete"), "Cue descriptions saved to:\n\r" + path,
                DialogKind::Information, Ok);
}

// The show's file is closed before the first question, so each exit that does not open the new
// show has to go through reload.
void CueFileCommands::importClick(CueImport::Layout layout) {
    show_.file().close();
    const QString old =
        dialogs().openFileName(CueImport::openTitle(layout), CueFilter, currentFolder());
    // Cancelling the first dialog skips the second and leaves the path empty, so the one test
    // below covers both. For layout C the second dialog starts beside the old file, for the others
    // in the current show's folder.
    const QString path =
        old.isEmpty()
            ? QString()
            : firstLine(dialogs().saveFileName(
                  QStringLiteral("Select Directory and Enter File name of new file"), CueFilter,
                  layout == CueImport::Layout::C ? QFileInfo(old).absolutePath() : currentFolder(),
                  QStringLiteral("cue")));
    if (path.isEmpty()) return reload();
    // A refused or failed import keeps the loaded show.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(old).absoluteFilePath()) {
        ShowMessage(QStringLiteral("Unable to Import"),
                    QStringLiteral("The New file and the Old file cannot be the same. Please try "
                                   "again with a different name or location."),
                    DialogKind::Error, Ok);
        return reload();
    }
    if (const QString failure = CueImport::importFile(layout, old, path, settings_);
        !failure.isEmpty()) {
        failed(QStringLiteral("Import"), failure);
        return reload();
    }
    Delay(0, 50);
    hooks_.openShow(path);
}

// False has two meanings: findings were listed, or the show could not be read and the failure was
// shown. In both cases the user has been told, so a caller adds its own message only on true.
bool CueFileCommands::showFindings(const QString& path, const QString& title,
                                   const QString& intro) {
    QString failure;
    const auto records = CueFileTools::readShow(path, failure);
    if (!records) return failed(title, failure), false;
    ShowCheck check(QFileInfo(path).absolutePath());
    const std::vector<ShowCheck::Problem> problems = check.run(*records);
    if (problems.empty()) return true;
    QStringList lines;
    for (const ShowCheck::Problem& p : problems)
        lines << p.line();
    // The line break is added only after an intro, so a list without one starts directly with its
    // first finding.
    ShowMessage(title, intro + (intro.isEmpty() ? "" : "\n\r") + lines.join("\n\r"),
                DialogKind::Warning, Ok);
    return false;
}

void CueFileCommands::CheckShowClick() {
    const QString path = show_.cueFilePath();
    // Without a show on disk the command ends silently.
    if (!QFileInfo(path).isFile()) return;
    if (showFindings(path, QStringLiteral("Check the Show"), {}))
        ShowMessage(QStringLiteral("Check the Show"),
                    QStringLiteral("Every file is there and every cue names a cue it can act on."),
                    DialogKind::Information, Ok);
}
