// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's file box: browsing, dropped files, and what a chosen file
// changes in the other fields.
#include "tavrel/editor/tcuefileform.h"

#include "common/dialogs.h"
#include "common/pathcase.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/audio/decoder.h"
#include "tavrel/playback/filekinds.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

// Puts a browsed or dropped sound or video file into the file box and adjusts the fields that
// depend on it. Both routes refuse paths over 120 characters (120 passes, 121 does not), record
// the accepted path in lastFileText and mark the cue changed. Browsing goes on to Edit2ExitTest,
// which takes the fields as one EditorValues, works on that copy and writes it back.
bool Tcuefileform::fileTooLong(const QString& path, bool plain) {
    if (path.size() <= 120) return false;
    ShowMessage(QStringLiteral("Unable to Save"),
                QStringLiteral("Cue file path and name is too long (>120 letters). Please shorten "
                               "it."),
                plain ? DialogKind::Plain : DialogKind::Error, Ok);
    file_->clear();
    return true;
}

void Tcuefileform::browseForFile() {
    const QString folder = QFileInfo(main_->cueShow().cueFilePath()).absolutePath();
    const QString path = dialogs().openFileName(
        QStringLiteral("Select Sound or Video file"),
        QStringLiteral("Sound Files|*.WAV;*.MP3;*.WMA;*.OGG;*.MID;*.CDA;*.M3U;*.M4A;*.FLAC;*.AC3;"
                       "*.AIF;*.AIFF|Video Files|*.AVI;*.MPG;*.MPEG;*.WMV;*.MOV;*.MP4;*.M4V;*.MPV;"
                       "*.MKV;*.WEBM;*.OGV;*.TS;*.JPG;*.JPEG;*.BMP;*.GIF;*.PNG;*.TIF|All Files "
                       "(*.*)|*.*"),
        folder);
    // Cancelling leaves the fields as they were; a path that is too long has already emptied the
    // file box.
    if (path.isEmpty() || fileTooLong(path, false)) return;
    file_->setText(path);
    lastFileText = path;
    // A description already typed is kept; an empty one gets the file name without its folder.
    if (description_->text().isEmpty()) description_->setText(QFileInfo(path).fileName());
    markChanged();
    Edit2ExitTest();
}

void Tcuefileform::dropFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    file_->setText(paths.first());
    if (fileTooLong(paths.first(), true)) return;
    lastFileText = paths.first();
    markChanged();
}

void Tcuefileform::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void Tcuefileform::dropEvent(QDropEvent* e) {
    QStringList paths;
    // Web links are skipped. If nothing local remains, the empty list makes dropFiles return
    // without a change.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    dropFiles(paths);
    e->acceptProposedAction();
}

void Tcuefileform::Edit2ExitTest() {
    if (filling_) return;
    EditorValues v = values();
    const bool sound = IsSound(v.file.toLower());
    btnStartStop_->setVisible(sound);
    startTime_->setVisible(sound);
    stopTime_->setVisible(sound);
    const EditorFocus focus = core().Edit2ExitTest(v, flags_);
    // Has to run before setValues, because the run, start and stop times are changed only in v.
    if (sound) showSoundLength(v);
    setValues(v);
    showTypePanels(v.type, false);
    focusOn(focus);
}

// A sound file just chosen shows its length as the run time at once, and
// empty start and stop times become its start and its end.
void Tcuefileform::showSoundLength(EditorValues& v) const {
    const QString folder = QFileInfo(main_->cueShow().cueFilePath()).absolutePath();
    const QString path = FindFileNoCase(v.file.trimmed(), folder);
    if (path.isEmpty() || path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive)) return;
    audio::Error error{};
    const auto decoder =
        audio::AudioEngine::openFile(path.toStdString(), 0, audio::DefaultMixRate, &error);
    if (!decoder || decoder->length() <= 0) return;
    // Length is counted at the mix rate, so dividing by it gives seconds: 125.5 s shows as 02:05,
    // and an empty stop time becomes 125.50.
    const double seconds = double(decoder->length()) / audio::DefaultMixRate;
    const long long whole = (long long)seconds;
    v.runTime = QString::asprintf("%2.2lld:%2.2lld", whole / 60, whole % 60);
    if (v.startTime.trimmed().isEmpty()) v.startTime = QStringLiteral("0");
    // A stop time of 0 counts as not set, just like an empty one.
    if (v.stopTime.trimmed().isEmpty() || v.stopTime.trimmed() == QLatin1String("0"))
        v.stopTime = QString::asprintf("%4.2f", seconds);
}
