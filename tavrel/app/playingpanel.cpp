// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/playingpanel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <cmath>

namespace {
// Whole pixels of the bar: a line repaints when its bar grows by one.
int barPixels(double progress, int width) {
    // A negative progress means no bar and gives -1, which differs from the 0 of an empty bar, so
    // a bar that appears or vanishes counts as a change too. At a width of 300, progress 0.500
    // gives 150 and 0.501 (150.3) gives 150 again, so that step repaints nothing.
    return progress < 0 ? -1 : int(std::lround(progress * width));
}
} // namespace

PlayingPanel::PlayingPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playingPanel"));
    // With this attribute Qt does not clear the background before a paint, so paintEvent has to
    // fill the whole dirty region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    colours_ = playingColours(ColourScheme::Light);
}

// Only what moved is painted again: a line whose text changed, else the
// bar of a line whose bar grew by a pixel; everything when lines came or went.
void PlayingPanel::setLines(std::vector<PlayingLine> lines) {
    // The rectangles below are built from columns_, which would be stale if the font or the width
    // had changed since the last paint.
    measure();
    // The loop below compares lines by index, so it needs two lists of the same length; the title
    // shows the count and has to change as well.
    if (lines.size() != lines_.size()) {
        lines_ = std::move(lines);
        update();
        return;
    }
    const int barWidth = columns_.right - columns_.descX;
    for (size_t i = 0; i < lines.size(); ++i) {
        const PlayingLine& a = lines[i];
        const PlayingLine& b = lines_[i];
        const int top = HeaderHeight + int(i) * LineHeight;
        if (top >= height()) break;
        // The row's rectangle covers its times and its bar, so the finer checks are skipped.
        if (a.number != b.number || a.description != b.description || a.state != b.state) {
            update(0, top, width(), LineHeight);
            continue;
        }
        if (a.elapsed != b.elapsed || a.remaining != b.remaining) update(timesRect(top));
        if (barPixels(a.progress, barWidth) != barPixels(b.progress, barWidth))
            update(barRect(top));
    }
    // update() only schedules a paint, so paintEvent runs after this and finds the new lines.
    lines_ = std::move(lines);
}

// The elapsed and remaining times of a line.
QRect PlayingPanel::timesRect(int top) const {
    // The area is 19 pixels high and ends where barRect begins, so changed times and a grown bar
    // dirty separate areas.
    const int left = columns_.descX + columns_.descWidth + 4;
    return {left, top, columns_.remainRight + 2 - left, LineHeight - 7};
}

// The bar takes rows 19 to 22 of the line's 26, which leaves three free rows before the next line.
QRect PlayingPanel::barRect(int top) const {
    return {columns_.descX, top + LineHeight - 7, columns_.right - columns_.descX, 4};
}

void PlayingPanel::setColours(const PlayingColours& colours) {
    if (colours == colours_) return;
    colours_ = colours;
    update();
}

// The columns follow the font and the width; worked out again only when
// either changed.
void PlayingPanel::measure() {
    const QFontMetrics fm(font());
    // setLines and paintEvent both call this first, so the usual call has to end here; going on
    // would also empty the cache of cut descriptions.
    if (columns_.font == font() && columns_.width == width()) return;
    columns_.font = font();
    columns_.width = width();
    columns_.bold = font();
    columns_.bold.setBold(true);
    columns_.ascent = fm.ascent();
    columns_.numberRight = 6 + fm.horizontalAdvance(QStringLiteral("0000"));
    columns_.descX = columns_.numberRight + 10;
    columns_.right = width() - 6;
    columns_.stateRight = columns_.right;
    // From here the columns are laid out from the right edge leftwards and the description gets
    // what is left. The state is drawn in bold, so its sample text is measured in bold.
    columns_.remainRight =
        columns_.stateRight - QFontMetrics(columns_.bold).horizontalAdvance("FADING") - 10;
    columns_.timeRight =
        columns_.remainRight - fm.horizontalAdvance(QStringLiteral("-00:00.0")) - 8;
    // In a narrow panel the difference falls below zero; the description then gets a width of 0.
    columns_.descWidth = std::max(
        columns_.timeRight - fm.horizontalAdvance(QStringLiteral("00:00:00")) - 12 - columns_.descX,
        0);
    // The cached texts were cut for the old font and width.
    elided_.clear();
}

void PlayingPanel::paintEvent(QPaintEvent* e) {
    measure();
    const QRegion& dirty = e->region();
    QPainter p(this);
    for (const QRect& r : dirty)
        p.fillRect(r, Colors::toQColor(colours_.background));
    if (dirty.intersects(QRect(0, 0, width(), HeaderHeight))) {
        p.setPen(Colors::toQColor(colours_.track));
        p.drawLine(0, 0, width(), 0);
        p.setFont(columns_.bold);
        p.setPen(Colors::toQColor(colours_.text));
        const QString title = lines_.empty() ? QStringLiteral("Playing: nothing")
                                             : QStringLiteral("Playing (%1)").arg(lines_.size());
        p.drawText(6, 2 + columns_.ascent, title);
        p.setFont(font());
    }
    int top = HeaderHeight;
    for (const PlayingLine& line : lines_) {
        // A line that does not fit whole is left out. At a height of 100, lines start at 18, 44
        // and 70 (ending at 96), and a fourth would need 122.
        if (top + LineHeight > height()) break;
        if (dirty.intersects(QRect(0, top, width(), LineHeight))) paintLine(p, line, top, dirty);
        top += LineHeight;
    }
}

// The description cut to its column, kept while it stays the same.
const QString& PlayingPanel::elided(const QString& description) {
    // The description alone is enough as the key, because measure() empties the cache whenever the
    // font or the column width changes.
    auto it = elided_.find(description);
    if (it == elided_.end()) {
        // This keeps the cache from growing with each new description. Emptying it ends the life
        // of references returned earlier, so a caller must use the result before asking for
        // another.
        if (elided_.size() > 256) elided_.clear();
        it = elided_
                 .emplace(description, QFontMetrics(font()).elidedText(description, Qt::ElideRight,
                                                                       columns_.descWidth))
                 .first;
    }
    return it->second;
}

// Number, description, elapsed, remaining and state on one row of text; the
// progress bar under it in the state's colour.
void PlayingPanel::paintLine(QPainter& p, const PlayingLine& line, int top, const QRegion& dirty) {
    // The state's number is the index into the colours, so the two must keep the same order.
    const QColor stateColour = Colors::toQColor(colours_.state[size_t(line.stateCode)]);
    if (line.progress >= 0) {
        const QRect track = barRect(top);
        p.fillRect(track, Colors::toQColor(colours_.track));
        p.fillRect(QRect(track.topLeft(), QSize(barPixels(line.progress, track.width()), 4)),
                   stateColour);
    }
    const QRect times = timesRect(top);
    const bool allText = dirty.intersects(QRect(0, top, times.left(), LineHeight - 7)) ||
                         dirty.intersects(QRect(times.right(), top, width(), LineHeight - 7));
    // When only the bar's strip is dirty, the text above it is still on the screen and is not
    // drawn again.
    if (!allText && !dirty.intersects(times)) return;
    const QFontMetrics fm(font());
    const int base = top + columns_.ascent + 1;
    const QColor text = Colors::toQColor(colours_.text);
    const auto rightAligned = [&](int right, const QString& s) {
        p.drawText(right - fm.horizontalAdvance(s), base, s);
    };
    p.setPen(text);
    if (allText) {
        rightAligned(columns_.numberRight, line.number);
        p.drawText(columns_.descX, base, elided(line.description));
    }
    // A paused cue's frozen times are drawn in its state colour.
    if (line.stateCode == PlayingCue::State::Paused) p.setPen(stateColour);
    rightAligned(columns_.timeRight, line.elapsed);
    rightAligned(columns_.remainRight, line.remaining);
    if (allText && !line.state.isEmpty()) {
        p.setFont(columns_.bold);
        p.setPen(stateColour);
        p.drawText(columns_.stateRight - QFontMetrics(columns_.bold).horizontalAdvance(line.state),
                   base, line.state);
        // The painter is shared by the lines that follow, which expect the normal font; the pen
        // needs no reset because each line that draws text sets it first.
        p.setFont(font());
    }
}
