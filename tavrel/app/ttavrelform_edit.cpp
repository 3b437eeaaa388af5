// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's cue list commands: Add, Insert, Edit, Delete, Copy,
// Paste, the right button, files dropped on the list and "New Cue File", and
// what the cue editor asks of the window.
#include "common/dialogs.h"
#include "common/numeric.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audioengine.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/listedit.h"
#include "tavrel/show/newcue.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>

namespace {

// Files dragged from a file manager onto the list.
class ListDropTarget : public QObject {
public:
    // The filter is a child of the watched widget, so it is deleted with it; form_ is only
    // borrowed and must outlive both.
    ListDropTarget(TTavrelForm* form, QWidget* target) : QObject(target), form_(form) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves
            // for either.
            auto* drag = static_cast<QDropEvent*>(e);
            // Without URLs, or with no cue file open to add to, the drag is not accepted here and
            // goes on to the widget's own handling.
            if (!drag->mimeData()->hasUrls() || !form_->cueShow().file().isOpen()) return false;
            drag->acceptProposedAction();
            return true;
        }
        if (e->type() != QEvent::Drop) return false;
        auto* drop = static_cast<QDropEvent*>(e);
        QStringList paths;
        // Web links have no local path and are skipped; if nothing is left, filesDropped gets an
        // empty list and opens no editor.
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
        drop->acceptProposedAction();
        // After the drag has ended: the editor runs its own loop per file.
        QMetaObject::invokeMethod(
            form_, [f = form_, paths] { f->filesDropped(paths); }, Qt::QueuedConnection);
        return true;
    }

private:
    TTavrelForm* form_;
};

} // namespace

// Call this once, after the buttons and the list exist: a second call would connect every click
// twice and add a second drop filter.
void TTavrelForm::connectEditCommands() {
    connect(btnAdd_, &QPushButton::clicked, this, &TTavrelForm::btnAddClick);
    connect(btnInsert_, &QPushButton::clicked, this, &TTavrelForm::btnInsertClick);
    connect(btnEdit_, &QPushButton::clicked, this, &TTavrelForm::btnEditClick);
    connect(btnDelete_, &QPushButton::clicked, this, &TTavrelForm::btnDeleteClick);
    connect(btnCopy_, &QPushButton::clicked, this, &TTavrelForm::btnCopyClick);
    connect(btnPaste_, &QPushButton::clicked, this, &TTavrelForm::btnPasteClick);
    new ListDropTarget(this, list_->viewport());
}

// Made on first use and then kept, so that what a copy or keepSavedCue puts into it is still there
// for a later paste.
ListEdit& TTavrelForm::listEdit() {
    if (!listEdit_) listEdit_ = std::make_unique<ListEdit>(show_);
    return *listEdit_;
}

// The order is fixed: 0 Add, 1 Insert, 2 Edit, 3 Delete, 4 Copy, 5 Paste. Another index makes at()
// throw std::out_of_range, a negative one too, as it becomes a huge size_t.
QPushButton* TTavrelForm::listButton(int i) const {
    const std::array<QPushButton*, 6> buttons{btnAdd_,    btnInsert_, btnEdit_,
                                              btnDelete_, btnCopy_,   btnPaste_};
    return buttons.at(size_t(i));
}

// A volume save leaves its cue, with the new levels, in the single clipboard.
void TTavrelForm::keepSavedCue(int row) {
    // When the read throws, keepSingle is never reached and the clipboard keeps its former cue.
    try {
        listEdit().keepSingle(show_.file().read(row));
    } catch (const CueFileError&) {
        // The save itself has told what went wrong.
    }
}

audio::AudioEngine* TTavrelForm::audioEngine() const {
    return hooks_->audioEngine();
}

// playback_ may be null; this and the two setters below then do nothing, and checkRunning answers
// false.
void TTavrelForm::stopAllCues() {
    if (playback_) playback_->btnStopAllClick();
}

void TTavrelForm::setEditorOpen(bool open) {
    if (playback_) playback_->st.EditorOpen = open;
}

void TTavrelForm::setCueFault(bool fault) {
    if (playback_) playback_->st.CueFault = fault;
}

bool TTavrelForm::checkRunning() const {
    return playback_ && playback_->st.CheckRunning;
}

// Without an audio engine the record is made for two speakers; without a master slider the master
// volume counts as 0.
RecordContext TTavrelForm::recordContext() const {
    RecordContext ctx;
    audio::AudioEngine* engine = hooks_->audioEngine();
    ctx.speakerCount = engine ? engine->speakers() : 2;
    ctx.masterVolume = master_ ? master_->value() : 0;
    ctx.autoColor = settings_.Autocolor;
    return ctx;
}

// An empty string means that there is no time worth taking over; a text such as "03:15" is
// returned as shown.
QString TTavrelForm::shownCueTime() const {
    const QString shown = timeLabel_ ? timeLabel_->text() : QString();
    // A video cue's start at the beginning tells no run time.
    return shown == QLatin1String("0") || shown == QLatin1String("00:00") ? QString() : shown;
}

// Only a hidden editor follows the selection. Filling a visible one would overwrite what the
// operator is typing.
void TTavrelForm::fillEditor(int row) {
    if (editor_ && !editor_->isVisible()) editor_->fillFromRow(row);
}

// Taken before the editor opens, as editorClosed reads the list again and then scrolls back to
// this row.
void TTavrelForm::rememberTopRow() {
    savedTopRow_ = list_->topRow();
}

// The common last step of Add, Insert, Edit and a file drop. It uses editor_ untested, so callers
// check it first and fill in the values beforehand.
void TTavrelForm::openEditor(EditorMode mode) {
    if (audio::AudioEngine* engine = hooks_->audioEngine()) {
        QStringList names;
        for (const audio::DeviceInfo& d : engine->devices())
            names << QString::fromStdString(d.name);
        // With no engine, or an engine that lists no devices, the editor keeps the device names it
        // already has.
        if (!names.isEmpty()) editor_->setDevices(names);
    }
    editor_->applyScheme(settings_.DarkColor);
    editor_->setMode(mode);
    editorReturning = true;
    editor_->open();
}

// The first steps of Add: the call, the defaults of a new cue, the number.
void TTavrelForm::AddCue() {
    if (!editor_) return;
    // With at most one cue in the list nothing is stopped here, whereas Insert and Edit stop the
    // cues in every case.
    if (show_.rowCount() > 1) stopAllCues();
    processEvents();
    rememberTopRow();
    editor_->addedCue = true;
    const int count = show_.file().count();
    // back() on an empty list would be undefined behaviour, so an empty show passes an empty
    // description to nextCueCall.
    const QString lastDescription =
        show_.rowCount() > 0 ? show_.listRows().back().description : QString();
    // lastFileText counts only after a drop. Otherwise it may be left from an earlier cue, and the
    // new one starts without a file.
    const QString dropped = editor_->droppedFile ? editor_->lastFileText : QString();
    EditorValues v;
    const CueRecord fresh = newCueRecord(settings_);
    v.call = settings_.AutoIncrement ? nextCueCall(lastDescription, count) : QString();
    v.file = dropped;
    v.type = settings_.CueType;
    v.levelL = v.levelR = v.level2L = v.level2R = settings_.CueVolume;
    v.fadeTime = QString::number(settings_.FadeDur);
    v.outTime.clear();
    v.advance = settings_.Advance;
    // The setting counts devices from 1 and the editor's card from 0: Device 3 gives card 2, and
    // Device 0 is held at card 0.
    v.card = std::max(settings_.Device - 1, 0);
    v.textColor = fresh.TextColor;
    v.bgndColor = fresh.BgndColor;
    // The new cue goes to the end: a list of 7 rows proposes "8", an empty cue file "1".
    v.cueNumber = count == 0 ? QStringLiteral("1") : QString::number(show_.rowCount() + 1);
    editor_->setValues(v);
    editor_->setLinked(true, true);
    // Set after setValues, so that the dropped path, or an empty text without a drop, is what
    // remains in the editor.
    editor_->lastFileText = dropped;
    editor_->setMode(EditorMode::Add);
}

void TTavrelForm::btnAddClick() {
    AddCue();
    if (editor_) openEditor(EditorMode::Add);
}

void TTavrelForm::btnInsertClick() {
    if (!editor_) return;
    stopAllCues();
    processEvents();
    rememberTopRow();
    // Read before setValues replaces them: the call and the card carry over from what the editor
    // last held, while type, levels, fade time and advance come from the settings.
    const EditorValues old = editor_->values();
    EditorValues v;
    v.call = old.call;
    v.card = old.card;
    v.type = settings_.CueType;
    v.levelL = v.levelR = v.level2L = v.level2R = settings_.CueVolume;
    v.fadeTime = QString::number(settings_.FadeDur);
    v.advance = settings_.Advance;
    const CueRecord fresh = newCueRecord(settings_);
    v.textColor = fresh.TextColor;
    v.bgndColor = fresh.BgndColor;
    // Rows count from 0 and cue numbers from 1, so with row 4 selected the new cue is offered as
    // number 5, the selected row's own place.
    v.cueNumber = QString::number(selRow_ + 1);
    editor_->setValues(v);
    editor_->setLinked(true, true);
    editor_->lastFileText.clear();
    openEditor(EditorMode::Insert);
}

void TTavrelForm::btnEditClick() {
    if (!editor_) return;
    stopAllCues();
    processEvents();
    rememberTopRow();
    // An empty description box is taken as "no cue selected". The cues have been stopped by then,
    // even if the editor does not open.
    if (editor_->descriptionBox()->text().isEmpty()) {
        ShowMessage(QStringLiteral("No cue selected"),
                    QStringLiteral("Please click on a cue line to be edited."), DialogKind::Error,
                    Cancel);
        return;
    }
    // The editor shows, and saves to, the selected record.
    editor_->fillFromRow(selRow_);
    processEvents();
    openEditor(EditorMode::Edit);
}

void TTavrelForm::btnDeleteClick() {
    // A marked range takes precedence over the single selected row.
    if (colours_.rangeShown()) {
        Deletegroup();
        return;
    }
    const int row = selRow_;
    // When nothing was deleted, the selection and the editor's flag stay as they are.
    if (!listEdit().deleteRow(row)) return;
    if (editor_) editor_->cueDeleted = true;
    // The selection moves to the row above: deleting row 5 selects row 4, deleting row 0 selects
    // the new row 0. An emptied list has no row to select.
    if (show_.rowCount() > 0) selectRow(std::max(row - 1, 0));
    list_->setFocus();
}

void TTavrelForm::Deletegroup() {
    const int first = colours_.rangeFirst(), last = colours_.rangeLast();
    // The range may have been marked upwards, so its ends are put in order: first 7 and last 3
    // delete rows 3 to 7 and then select row 2.
    if (!listEdit().deleteRange(std::min(first, last), std::max(first, last))) return;
    if (editor_) editor_->cueDeleted = true;
    const int start = std::min(first, last);
    if (show_.rowCount() > 0) selectRow(start == 0 ? 0 : start - 1);
    // The range's row numbers now belong to other cues; if it stayed, the next Delete would take
    // those as well.
    colours_.clearRange();
    list_->setFocus();
}

void TTavrelForm::btnCopyClick() {
    if (colours_.rangeShown())
        listEdit().copyRange(colours_.rangeFirst(), colours_.rangeLast());
    else
        listEdit().copy(selRow_);
}

void TTavrelForm::btnPasteClick() {
    const int row = selRow_;
    if (!listEdit().paste(row)) return;
    // The row count is read after the paste. From row 3 the selection goes to row 4; one cue
    // pasted into an empty list gives min(1, 0), row 0.
    selectRow(std::min(row + 1, show_.rowCount() - 1));
}

// The right button: stop everything, select the row under the pointer, then
// edit it (delete it with Shift). The selection prepares the cue only: an
// Auto Play cue does not fire and a device cue does not move the list on.
void TTavrelForm::editRowAt(int row, bool deleteIt) {
    // A click below the last row, or on none, changes nothing.
    if (row < 0 || row >= show_.rowCount()) return;
    colours_.clearRange(); // the row under the pointer, not a range
    selectRowQuietly(row);
    if (deleteIt)
        btnDeleteClick();
    else
        btnEditClick();
}

void TTavrelForm::filesDropped(const QStringList& paths) {
    if (!editor_) return;
    for (const QString& path : paths) {
        // Exactly 120 characters still pass. A longer path ends the whole drop: files before it
        // have been through the editor, those after it are not tried.
        if (path.size() > 120) {
            ShowMessage(QStringLiteral("Unable to Save"),
                        QStringLiteral("Cue file path and name is too long (>120 letters). "
                                       "Please shorten it."),
                        DialogKind::Plain, Ok);
            return;
        }
        // Both must be set before AddCue, which reads them to fill in the new cue's file.
        editor_->droppedFile = true;
        editor_->lastFileText = path;
        AddCue();
        openEditor(EditorMode::Add);
        // The next file has to wait until the editor is done with this one, so events are handled
        // here while it is visible, sleeping between them.
        QEventLoop loop;
        connect(editor_, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Left by Exit or by a save (which ends through Exit), or hidden otherwise.
        while (editor_ && editor_->isVisible())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // Leaving the editor in any way but Exit, or its destruction, drops the files still
        // waiting.
        if (!editor_ || !editor_->leftWithExit()) return;
    }
}

void TTavrelForm::menNewCueClick() {
    QString path = dialogs().saveFileName(QStringLiteral("Select Directory and Enter File name"),
                                          QStringLiteral("Cue Files (*.cue)|*.CUE"),
                                          QFileInfo(show_.cueFilePath()).absolutePath(),
                                          QStringLiteral("cue"));
    // An empty path means the dialog was cancelled; this comes before anything is closed or
    // changed.
    if (path.isEmpty()) return;
    if (show_.videoTypeSeen()) hooks_->closeVideoPlayers();
    // Only the text before the first carriage return is kept: "a.cue\rb.cue" becomes "a.cue".
    path = path.section('\r', 0, 0);
    // Opening for writing only would empty an existing file, so a name already in use is refused
    // first.
    if (QFileInfo::exists(path)) {
        ShowMessage(QStringLiteral("Duplicate file name"),
                    QStringLiteral("A file with that name already exists.\n\rPlease choose another "
                                   "name."),
                    DialogKind::Error, Cancel);
        return;
    }
    QFile created(path);
    if (!created.open(QIODevice::WriteOnly)) {
        ShowMessage(QStringLiteral("Could not Save"), path + ": " + created.errorString(),
                    DialogKind::Error, Ok);
        return;
    }
    created.close();
    // From here on the window belongs to the new show. The steps wait until the file could be
    // created, so a failure above leaves the present show loaded.
    show_.setCueFilePath(path);
    show_.ReadCues(path);
    setWindowTitle(show_.title(path));
    mru_.AddToMRU(path, settings_.MRUMax);
    ini_.writeString(QStringLiteral("CueFile"), QStringLiteral("Last"), path);
    ShowMRUList();
    QDir::setCurrent(QFileInfo(path).absolutePath());
    setCommandGroup(true, false);
    // A new show is empty, so the editor opens at once for its first cue.
    btnAddClick();
}

// The row is remembered even when it lies outside the list as now loaded; editorClosed brings it
// into range after reading the show again.
void TTavrelForm::cueSaved(int row) {
    selRow_ = row;
    if (row >= 0 && row < show_.rowCount()) showSelection(row);
}

// Every close of the editor reads the show again; leaving fires nothing.
void TTavrelForm::editorClosed() {
    setEditorOpen(false);
    for (int i = 0; i < 6; ++i)
        listButton(i)->setEnabled(true);
    if (show_.file().isOpen() || !show_.cueFilePath().isEmpty())
        show_.ReadCues(show_.cueFilePath());
    // The list may have become shorter: a remembered row 9 in a list of 6 selects row 5.
    if (show_.rowCount() > 0) selectRowQuietly(std::clamp(selRow_, 0, show_.rowCount() - 1));
    // Last, because reading and selecting may scroll the list away from where the operator had it.
    list_->setTopRow(savedTopRow_);
    activateWindow();
}
