// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/listlayout.h"

#include "common/numeric.h"

#include <algorithm>

namespace ListLayout {

// Works out pixel sizes and places from the run mode, font size and window size, with no state
// kept between calls. Font size 11 gives 52 (51.7), 38 (38.5, half to even) and 24 (24.2).
FontSizes forFont(int fontSize) {
    return {int(RoundHalfEven(fontSize * 4.7)), int(RoundHalfEven(fontSize * 3.5)),
            std::max(MinRowHeight, int(RoundHalfEven(fontSize * 2.2)))};
}

int numberColumnWidth(int runMode) {
    return runMode == Theatre ? 0 : 35;
}

bool commandGroupVisible(int runMode) {
    return runMode != Theatre;
}

int descriptionWidth(int runMode, const Grid& g) {
    // 17 is 12 + 0 + 5 and 52 is 12 + 35 + 5.
    const int fixed = runMode == Theatre ? 17 : 52; // columns 0 and 1 plus 5
    int width = g.width - fixed - g.timeColumn - g.markColumn;
    if (qint64(g.rows) * g.rowHeight > g.height - 8) width -= g.scrollBarWidth;
    return std::max(width, 0);
}

Panel panelFor(int windowHeight) {
    if (windowHeight > 665) return {33, 16, 56, 96, 137, 73, windowHeight / 3, 214};
    return {26, 16, 49, 82, 116, 53, 185, 194};
}

int focusIndicatorLeft(int windowWidth) {
    return windowWidth / 2 - 28;
}

int fittedListWidth(int windowWidth, int listWidth) {
    // Window 800 and list 620 leave 180; three steps give 605, leaving 195.
    while (listWidth > 0 && windowWidth - listWidth <= 194)
        listWidth -= 5;
    return listWidth;
}

} // namespace ListLayout
