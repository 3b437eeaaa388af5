// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/windowplaybackview.h"

#include "tavrel/app/cuelistview.h"
#include "tavrel/app/tform3.h"
#include "tavrel/app/ttavrelform.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

// Carries out the playback engine's display calls on the main window's widgets. A row's colours
// live in the form's colours_, which is changed first, and then the list is told to redraw that
// row; time texts go straight to the list. Other calls are handed to the form's own methods. The
// one state kept here is whether the busy cursor is on.
void WindowPlaybackView::setRowColour(int row, TColor colour) {
    form_.colours_.setTypeCell(row, colour);
    form_.list_->refreshRow(row);
}

void WindowPlaybackView::setTimeCell(int row, const QString& text, TColor colour) {
    form_.list_->setTimeText(row, text, colour);
}

void WindowPlaybackView::clearRowHighlight(int row) {
    form_.colours_.clearHighlight(row);
    form_.list_->refreshRow(row);
}

void WindowPlaybackView::cueStarted(int row) {
    form_.remoteCueStarted(row);
}

void WindowPlaybackView::showPlaying() {
    form_.showPlaying();
}

void WindowPlaybackView::colourList() {
    form_.SetColor();
}

void WindowPlaybackView::selectRow(int row) {
    form_.showSelection(row);
}

int WindowPlaybackView::topRow() const {
    return form_.list_->topRow();
}

void WindowPlaybackView::setTopRow(int row) {
    form_.list_->setTopRow(row);
}

bool WindowPlaybackView::allRowsFit() const {
    const CueListView* list = form_.list_;
    // Rows are taken as equally high: 20 rows of 24 pixels need 480 and fit a viewport of 500.
    return form_.show_.rowCount() * list->rowHeightPx() <= list->viewport()->height();
}

void WindowPlaybackView::setPlayCaption(const QString& caption) {
    QString text = caption;
    form_.btnPlay_->setText(text.replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

void WindowPlaybackView::setEnabled(Button b, bool enabled) {
    // A button the form does not have gives null and is skipped.
    if (QPushButton* button = form_.transportButton(b)) button->setEnabled(enabled);
}

void WindowPlaybackView::setTextColour(Button b, TColor colour) {
    if (QPushButton* button = form_.transportButton(b)) form_.setButtonTextColour(button, colour);
}

void WindowPlaybackView::setCueTimeLabel(const QString& text) {
    form_.timeLabel_->setText(text);
}

void WindowPlaybackView::setTimeLeftLabel(const QString& text) {
    form_.countdown_->setText(text);
}

void WindowPlaybackView::showLevels(int left, int right, int pan) {
    // The old value is put back rather than false, so a caller already holding the guard keeps it.
    const bool guard = form_.sliderGuard_;
    form_.sliderGuard_ = true;
    form_.levelL_->setValue(left);
    form_.levelR_->setValue(right);
    form_.pan_->setValue(pan);
    // Shows the amount without its side: a pan of -30 reads 30.
    form_.panValue_->setNum(std::abs(pan));
    form_.sliderGuard_ = guard;
}

void WindowPlaybackView::setLoopIndicator(bool running) {
    form_.loopIndicator_->setVisible(running);
}

void WindowPlaybackView::setBusyCursor(bool busy) {
    // Qt stacks override cursors, so each one set needs exactly one restore; repeated calls with
    // the same value must not add to the stack.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void WindowPlaybackView::focusMain() {
    form_.list_->setFocus();
}

void WindowPlaybackView::resetHotSlide() {
    if (form_.hotSlide_) form_.hotSlide_->reset();
}
