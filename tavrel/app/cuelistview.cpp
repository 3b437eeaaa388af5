// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/cuelistview.h"

#include "tavrel/app/statemarks.h"
#include "tavrel/playback/playbackview.h"
#include "tavrel/playback/playingcues.h"
#include "tavrel/show/contrast.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

// Shows the cue list as a table whose cells a delegate draws from the caller's rows and colours.
// The model holds pointers to the caller's data and to the view's own time arrays and copies
// neither, so when the number of rows changes, reload has to run to bring the arrays and the table
// back in step. Times and marks come in through setTimeText and setTimeMarks, are kept by row
// number, and reach the painter through shownTime and timeMarks. Mouse and arrow keys go out as
// signals, which leaves the selection to the receiver.
class CueListModel : public QAbstractTableModel {
public:
    const std::vector<CueListRow>* rows = nullptr;
    const CueListColours* colours = nullptr;
    const std::vector<QString>* times = nullptr;
    const std::vector<TColor>* timeColours = nullptr;
    const CueListView* view = nullptr;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !rows ? 0 : int(rows->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 5;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !rows || index.row() >= int(rows->size())) return {};
        const CueListRow& r = (*rows)[size_t(index.row())];
        switch (index.column()) {
        case 0:
            return r.number;
        case 2:
            return r.description;
        case 3:
            // Asks the view instead of reading the stored text, because the shown form also
            // depends on the count-down switch and the time's colour.
            return view->shownTime(index.row());
        case 4:
            return r.label.isEmpty() ? StateMarks::name(r.mark) : r.label;
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled; }
    void resetAll() {
        beginResetModel();
        endResetModel();
    }
};

namespace {

// Draws each cell from the row data and its colours and takes just the font and rectangle from the
// style option. The base paint is never called, so no style highlight or focus frame appears.
class CueCellDelegate : public QStyledItemDelegate {
public:
    CueCellDelegate(CueListModel* model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row(), col = index.column();
        // Rows and colours are separate objects and can differ in length for a moment; a row
        // missing from either is left unpainted.
        if (!model_->colours || row >= model_->colours->rowCount() || !model_->rows ||
            row >= int(model_->rows->size()))
            return;
        const RowColours& c = model_->colours->row(row);
        const CueListRow& r = (*model_->rows)[size_t(row)];
        const QRect rect = option.rect;

        TColor back = c.background[size_t(col)];
        if (col == 1 && c.typeCell) back = *c.typeCell;
        p->fillRect(rect, Colors::toQColor(back));
        const bool black = model_->colours->scheme() == ColourScheme::Black;
        p->setPen(black ? QColor(0x40, 0x40, 0x40) : QColor(0xc0, 0xc0, 0xc0));
        // The line takes the lowest pixel row of the cell. The text rectangle below ends one pixel
        // higher, and the pixmap is centred in the height less one, to stay clear of it.
        p->drawLine(rect.bottomLeft(), rect.bottomRight());

        p->setPen(Colors::toQColor(c.text[size_t(col)]));
        const QRect text = rect.adjusted(4, 0, -4, -1);
        switch (col) {
        case 0: {
            QFont bold = option.font;
            bold.setBold(true);
            p->setFont(bold);
            p->drawText(text, Qt::AlignCenter, r.number);
            break;
        }
        case 2:
            p->setFont(option.font);
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        option.fontMetrics.elidedText(r.description, Qt::ElideRight, text.width()));
            break;
        case 3:
            // Colour 0 keeps the row's own text colour set above, so pure black cannot be asked
            // for as a time colour.
            if (const auto& tc = *model_->timeColours; size_t(row) < tc.size() && tc[size_t(row)])
                p->setPen(Colors::toQColor(tc[size_t(row)]));
            p->setFont(option.font);
            paintTime(p, text, index.data().toString(), model_->view->timeMarks(row), back);
            break;
        case 4:
            if (!r.label.isEmpty()) {
                p->setFont(option.font);
                p->drawText(text, Qt::AlignCenter, r.label);
            } else if (r.mark != StateMark::None) {
                const QPixmap& pm = StateMarks::pixmap(r.mark);
                const QSize s = StateMarks::size(r.mark);
                const QPoint at(rect.x() + (rect.width() - s.width()) / 2,
                                rect.y() + (rect.height() - 1 - s.height()) / 2);
                p->drawPixmap(at, pm);
            }
            break;
        default:
            break;
        }
    }

private:
    // The time text; a paused cue's in the paused colour after the pause
    // mark; a progress line under the text in the text's colour.
    static void paintTime(QPainter* p, const QRect& cell, const QString& time,
                          const CueListView::TimeMarks& marks, TColor back) {
        if (marks.paused && !time.isEmpty()) {
            // The mark and the frozen time, a little smaller so that both fit.
            const TColor paused = readableText(0x0070B0, {back}); // amber
            p->setPen(Colors::toQColor(paused));
            QFont small = p->font();
            // QFontInfo gives the real pixel size even for a font set in points, where the font's
            // own pixelSize is -1. A 15 px font becomes 12 px; below 8 px it does not shrink
            // further.
            small.setPixelSize(std::max(int(QFontInfo(small).pixelSize() * 0.8), 8));
            p->setFont(small);
            const QFontMetrics fm(small);
            const int h = std::max(fm.ascent() - 3, 6);
            // The 10 px are the pause mark: a 3 px bar, a 2 px gap, a second 3 px bar and 2 px
            // before the text.
            const int total = 10 + fm.horizontalAdvance(time);
            // Centred as a whole, but starting at most 3 px left of the text area, so a long time
            // runs over on the right and the mark stays visible.
            const int x = std::max(cell.center().x() - total / 2, cell.left() - 3);
            const int y = cell.center().y() - h / 2;
            p->fillRect(QRect(x, y, 3, h), p->pen().color());
            p->fillRect(QRect(x + 5, y, 3, h), p->pen().color());
            p->drawText(QRect(x + 10, cell.top(), total, cell.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, time);
        } else {
            p->drawText(cell, Qt::AlignCenter, time);
        }
        // Progress 0 passes this test but has no width yet; -1 means no line. With 50 px to fill,
        // progress 0.5 gives int(25.5), so 25 px.
        if (marks.progress >= 0 && !time.isEmpty()) {
            const int width = cell.width() - 4;
            const int bottom = cell.bottom() - 2;
            p->fillRect(QRect(cell.left() + 2, bottom, int(width * marks.progress + 0.5), 2),
                        p->pen().color());
        }
    }

    CueListModel* model_;
};

} // namespace

CueListView::CueListView(QWidget* parent) : QTableView(parent), model_(new CueListModel) {
    model_->setParent(this);
    // The model may keep these addresses because they are members of the view; reload refills the
    // vectors in place and never replaces them.
    model_->times = &timeTexts_;
    model_->timeColours = &timeColours_;
    model_->view = this;
    setModel(model_);
    setItemDelegate(new CueCellDelegate(model_, this));
    setObjectName(QStringLiteral("Cuelist"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lifts the style's minimum width, which could otherwise widen the 12 px type column.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(8);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With scrolling per item the scroll bar's value is a row number; topRow, setTopRow and
    // wheelEvent depend on that.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setRowHeight(24);
}

void CueListView::setContent(const std::vector<CueListRow>* rows, const CueListColours* colours) {
    model_->rows = rows;
    model_->colours = colours;
    reload();
}

void CueListView::reload() {
    // All running times and marks are dropped here, since a row number may now mean another cue.
    // The caller has to set them again for cues still playing.
    timeTexts_.assign(model_->rows ? model_->rows->size() : 0, QString());
    timeColours_.assign(timeTexts_.size(), 0);
    timeMarks_.assign(timeTexts_.size(), TimeMarks{});
    model_->resetAll();
}

void CueListView::refreshRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    // Spans the full viewport width, so all five cells repaint; a row scrolled out of sight gives
    // a rectangle outside it and costs nothing.
    viewport()->update(QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight_));
}

void CueListView::refreshAll() {
    viewport()->update();
}

void CueListView::setTimeText(int row, const QString& text, TColor colour) {
    if (row < 0 || size_t(row) >= timeTexts_.size()) return;
    timeTexts_[size_t(row)] = text;
    timeColours_[size_t(row)] = colour;
    update(model_->index(row, 3));
}

QString CueListView::timeText(int row) const {
    return row >= 0 && size_t(row) < timeTexts_.size() ? timeTexts_[size_t(row)] : QString();
}

QString CueListView::shownTime(int row) const {
    if (row < 0 || size_t(row) >= timeTexts_.size()) return {};
    // The colour doubles as state: an orange time is treated as a wait when its text is formed.
    const bool wait = timeColours_[size_t(row)] == PlayColours::Orange;
    return shownTimeCell(timeTexts_[size_t(row)], countsDown_, wait);
}

void CueListView::setCountsDown(bool on) {
    if (on == countsDown_) return;
    countsDown_ = on;
    viewport()->update();
}

CueListView::TimeMarks CueListView::timeMarks(int row) const {
    return row >= 0 && size_t(row) < timeMarks_.size() ? timeMarks_[size_t(row)] : TimeMarks{};
}

void CueListView::setTimeMarks(const std::vector<std::pair<int, TimeMarks>>& marks) {
    // Starts with no marks on any row, so rows left out of the list lose theirs. Row numbers out
    // of range are skipped, and the last entry for a duplicate row wins.
    std::vector<TimeMarks> next(timeTexts_.size());
    for (const auto& [row, m] : marks)
        if (row >= 0 && size_t(row) < next.size()) next[size_t(row)] = m;
    timeMarks_.resize(next.size());
    const int width = std::max(columnWidth(3), 1);
    for (size_t r = 0; r < next.size(); ++r) {
        const TimeMarks& a = next[r];
        const TimeMarks& b = timeMarks_[r];
        // Compares progress in pixels, so frequent calls repaint a cell just when its line would
        // move. At a width of 60, going from 0.50 to 0.505 stays at 30 and is skipped; 0.51 gives
        // 31 and repaints. No line is -1, distinct from a line at 0.
        const auto px = [&](double p) { return p < 0 ? -1 : int(p * width + 0.5); };
        if (a.paused != b.paused || px(a.progress) != px(b.progress))
            update(model_->index(int(r), 3));
        // Stored even without a repaint. The rounding steps are fixed, so slow progress still
        // shows once it crosses the next pixel.
        timeMarks_[r] = a;
    }
}

void CueListView::setColumnWidths(int number, int description, int time, int mark) {
    // A width of 0 hides the number column; its earlier width is left alone.
    setColumnHidden(0, number == 0);
    if (number > 0) setColumnWidth(0, number);
    setColumnWidth(1, 12);
    setColumnWidth(2, description);
    setColumnWidth(3, time);
    setColumnWidth(4, mark);
}

void CueListView::setRowHeight(int height) {
    // Kept as well as given to the header, because refreshRow needs the height for its rectangle.
    rowHeight_ = height;
    verticalHeader()->setDefaultSectionSize(height);
}

int CueListView::topRow() const {
    return verticalScrollBar()->value();
}

void CueListView::setTopRow(int row) {
    verticalScrollBar()->setValue(row);
}

QRect CueListView::cellRect(int row, int column) const {
    return visualRect(model_->index(row, column));
}

void CueListView::mousePressEvent(QMouseEvent* e) {
    if (e->modifiers() & Qt::ShiftModifier) emit shiftPressed();
    if (e->button() == Qt::LeftButton) {
        const int row = rowAt(int(e->position().y()));
        // rowAt gives -1 below the last row, so a click on empty space sends no rowClicked.
        if (row >= 0) emit rowClicked(row);
    }
    setFocus(Qt::MouseFocusReason);
}

void CueListView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton)
        emit rightReleased(int(e->position().y()), e->modifiers() & Qt::ShiftModifier);
}

void CueListView::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt delivers the second press of a double click here and not to mousePressEvent, so the
    // receiver gets one rowClicked, then rowDoubleClicked.
    if (e->button() == Qt::LeftButton) emit rowDoubleClicked();
}

void CueListView::mouseMoveEvent(QMouseEvent*) {} // no drag selection

void CueListView::wheelEvent(QWheelEvent* e) {
    // One notch is 120 units, but touchpads send less at a time, so the remainder is carried over.
    // Three steps of -50 reach -150: one row down, with -30 kept.
    wheelRest_ += e->angleDelta().y();
    QScrollBar* bar = verticalScrollBar();
    while (wheelRest_ <= -120) { // down: the top row moves one further
        wheelRest_ += 120;
        if (bar->value() < model_->rowCount()) bar->setValue(bar->value() + 1);
    }
    while (wheelRest_ >= 120) {
        wheelRest_ -= 120;
        if (bar->value() > 0) bar->setValue(bar->value() - 1);
    }
    e->accept();
}

void CueListView::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Up:
        // The base class would move Qt's own current cell; the step goes out as a signal instead.
        emit stepSelection(-1);
        break;
    case Qt::Key_Down:
        emit stepSelection(1);
        break;
    default:
        QTableView::keyPressEvent(e);
    }
}
