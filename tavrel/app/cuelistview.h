// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuelistrow.h"
#include "tavrel/show/listcolours.h"

#include <QTableView>
#include <vector>

class CueListModel;

// The cue list: five columns (number, type colour, description, time, mark),
// columns 0 and 1 fixed, whole rows, horizontal lines between rows, only a
// vertical scroll bar, no focus rectangle. The view paints every cell itself
// from the list rows and their colours (CueListColours); it has no selection
// of its own: the program colours the selected row.
//
// It reports the mouse to the window: a click on a row (with Shift pressed
// first, the end of a range), a double click, a right-button release, and
// moves one row per wheel notch without moving the selection.
class CueListView : public QTableView {
    Q_OBJECT
public:
    explicit CueListView(QWidget* parent = nullptr);

    // What to show. Both stay owned by the caller and must outlive the view.
    void setContent(const std::vector<CueListRow>* rows, const CueListColours* colours);
    // The rows changed in number or content: show them anew.
    void reload();
    // Repaint rows whose colours changed.
    void refreshRow(int row);
    void refreshAll();

    // Column 3: the running time or fade countdown of a playing cue, in
    // `colour` (0: the row's text colour of that column).
    void setTimeText(int row, const QString& text, TColor colour = 0);
    QString timeText(int row) const;
    // What the time cell shows of it (a fade countdown as "F 3", a minus
    // sign while counting down), and the marks of a running cue: a thin
    // progress line under the text (progress 0..1, below 0: none) and, for a
    // paused cue, the pause mark with its time in the paused colour.
    QString shownTime(int row) const;
    void setCountsDown(bool on);
    struct TimeMarks {
        double progress = -1;
        bool paused = false;
    };
    // Every row not named in `marks` loses its marks.
    void setTimeMarks(const std::vector<std::pair<int, TimeMarks>>& marks);
    TimeMarks timeMarks(int row) const;

    void setColumnWidths(int number, int description, int time, int mark);
    void setRowHeight(int height);
    int rowHeightPx() const { return rowHeight_; }
    int topRow() const;
    void setTopRow(int row);
    // The rectangle of a cell in viewport coordinates.
    QRect cellRect(int row, int column) const;

signals:
    void shiftPressed();
    void rowClicked(int row);
    void rowDoubleClicked();
    void rightReleased(int y, bool shift);
    void stepSelection(int delta); // arrow keys

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    CueListModel* model_;
    std::vector<QString> timeTexts_;
    std::vector<TColor> timeColours_;
    std::vector<TimeMarks> timeMarks_;
    bool countsDown_ = false;
    int rowHeight_ = 24;
    int wheelRest_ = 0;
};
