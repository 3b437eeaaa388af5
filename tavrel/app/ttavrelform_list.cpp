// SPDX-License-Identifier: GPL-3.0-or-later
// The cue list on the main window: filling, colours, selection and columns.
#include "tavrel/app/ttavrelform.h"

#include "common/dialogs.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/skins.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/listlayout.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

namespace {

QString css(TColor c) {
    return Colors::toQColor(c).name();
}

const char* const StateColour = "stateColour";

} // namespace

// The list was rebuilt by a load: show the rows and colour them.
void TTavrelForm::colourList() {
    colours_.fill(show_.listRows());
    list_->reload();
    sizeDescriptionColumn();
    if (selRow_ >= show_.rowCount()) selRow_ = std::max(show_.rowCount() - 1, 0);
    SetColor();
    loadedPath_ = show_.cueFilePath();
    // Reading the show again fires nothing.
    if (reselectAfterRead_ && show_.rowCount() > 0) selectRowQuietly(selRow_);
    reselectAfterRead_ = false;
}

void TTavrelForm::setCommandGroup(bool enabled, bool showHint) {
    cueGroup_->setEnabled(enabled);
    cueGroup_->setToolTip(showHint ? QStringLiteral("Please Open a Cue file.") : QString());
}

void TTavrelForm::SetColor() {
    if (settings_.DarkColor == int(ColourScheme::Black)) {
        Blackbackground();
        return;
    }
    const auto scheme =
        settings_.DarkColor == int(ColourScheme::Dark) ? ColourScheme::Dark : ColourScheme::Light;
    colours_.SetColor(scheme, show_.data(), settings_.BgndColor, selRow_);
    applySchemeToWindow();
    list_->refreshAll();
}

void TTavrelForm::Blackbackground() {
    colours_.Blackbackground(show_.data());
    applySchemeToWindow();
    list_->refreshAll();
}

void TTavrelForm::setScheme(ColourScheme scheme) {
    settings_.DarkColor = int(scheme);
    if (QAction* item = schemeItems_[int(scheme)]) item->setChecked(true);
    if (scheme == ColourScheme::Black)
        Blackbackground();
    else
        SetColor();
    showPlaying(); // the panel takes the scheme's colours at once
}

void TTavrelForm::ColorLines() {
    colours_.ColorLines(selRow_);
    list_->refreshAll();
}

void TTavrelForm::Setrowcolor(int row) {
    colours_.Setrowcolor(row, show_.data());
    list_->refreshRow(row);
}

// The window's part of selecting a row; preparing its cue belongs to
// playback (selectRow).
void TTavrelForm::showSelection(int row) {
    if (row < 0 || row >= show_.rowCount()) return;
    selRow_ = row;
    ColorLines();
    list_->scrollTo(list_->model()->index(row, 2));
}

void TTavrelForm::listShiftPressed() {
    colours_.beginRange();
}

void TTavrelForm::listClicked(int row) {
    if (row < 0 || row >= show_.rowCount()) return;
    if (colours_.rangeSelecting() && !colours_.rangeClick(row))
        ShowMessage(
            QStringLiteral("Selected Cue Limit"),
            QStringLiteral("There is a 24 cue limit on selected cues. Please select fewer."),
            DialogKind::Error, Ok);
    selectRow(row);
}

// The right button edits the row under the pointer (deletes it with Shift),
// after all cues were stopped; not in Theatre mode.
void TTavrelForm::rightReleased(int y, bool shift) {
    if (settings_.Runmode == ListLayout::Theatre) return;
    if (playback_) playback_->btnStopAllClick();
    processEvents();
    const int row = y / std::max(list_->rowHeightPx(), 1) + list_->topRow();
    if (row < 0 || row >= show_.rowCount()) return;
    editRowAt(row, shift);
}

// The run mode's layout and keys. "Num Pad" makes Enter the play key and
// locks the play-key menu; the other modes take the play key from that menu.
void TTavrelForm::setRunMode(int runMode) {
    if (runMode < 0 || runMode > 3) runMode = ListLayout::Build;
    settings_.Runmode = runMode;
    if (QAction* item = runModeItems_[runMode]) item->setChecked(true);
    cueGroup_->setVisible(ListLayout::commandGroupVisible(runMode));
    if (playKeyMenu_) {
        playKeyMenu_->setEnabled(runMode != ListLayout::NumPad);
        if (runMode != ListLayout::NumPad) {
            settings_.PlayKey = playKeyItems_[1]->isChecked() ? 32 : 13;
            settings_.AddPgDn = pageDownItem_->isChecked();
        }
    }
    cueNumberEntry_.clear();
    applyPlaybackOptions();
    sizeDescriptionColumn();
}

// A run mode chosen in the menu: the show is read again, so the list is
// rebuilt in the new layout (the Build/Static marks are chosen as rows fill).
void TTavrelForm::runModeChosen(int runMode) {
    setRunMode(runMode);
    if (show_.showLoaded()) show_.ReadCues(show_.cueFilePath());
}

void TTavrelForm::setListFont(const ListFont& font) {
    font_ = font;
    QFont f(font.name, font.size);
    f.setBold(font.style & ListFont::Bold);
    f.setItalic(font.style & ListFont::Italic);
    f.setUnderline(font.style & ListFont::Underline);
    f.setStrikeOut(font.style & ListFont::StrikeOut);
    list_->setFont(f);
    list_->setRowHeight(ListLayout::forFont(font.size).rowHeight);
    sizeDescriptionColumn();
}

void TTavrelForm::sizeDescriptionColumn() {
    if (!list_) return;
    const ListLayout::FontSizes sizes = ListLayout::forFont(font_.size);
    const ListLayout::Grid grid{list_->width(),
                                list_->height(),
                                show_.rowCount(),
                                sizes.rowHeight,
                                sizes.timeColumn,
                                sizes.markColumn,
                                list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent)};
    list_->setColumnWidths(ListLayout::numberColumnWidth(settings_.Runmode),
                           ListLayout::descriptionWidth(settings_.Runmode, grid), sizes.timeColumn,
                           sizes.markColumn);
}

// The scheme's colours on the window (its background, the captions, the
// clock) over the active skin. Transport captions in a state colour follow the
// skin too.
void TTavrelForm::applySchemeToWindow() {
    if (!central_) return;
    const bool black = colours_.scheme() == ColourScheme::Black;
    const Skins::SchemeLook look{colours_.windowColour(), colours_.captionColour(),
                                 black ? CueListColours::Cream : TColor(0x000000),
                                 colours_.clockColour()};
    const QString sheet = Skins::windowStyleSheet(settings_.SkinNum, look, settings_.ClkColor);
    if (sheet == styleSheet()) return;
    setStyleSheet(sheet);
    for (QPushButton* button : transportButtons_)
        if (button && button->property(StateColour).isValid())
            setButtonTextColour(button, button->property(StateColour).toUInt());
    FormResize(); // the captions' places follow the skin's fonts and margins
}

// A caption in a state colour (Pause, Fade), readable on the skin's buttons.
void TTavrelForm::setButtonTextColour(QPushButton* button, TColor colour) {
    button->setProperty(StateColour, colour);
    button->setStyleSheet(
        QStringLiteral("color: %1").arg(css(Skins::buttonText(settings_.SkinNum, colour))));
}
