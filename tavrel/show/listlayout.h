// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers of the main window's layout, kept without any widget: the cue
// list's column widths for each run mode and font, and the places of the
// controls beside it as the window is resized.
namespace ListLayout {

enum RunMode { Build = 0, Theatre = 1, NumPad = 2, BuildStatic = 3 };

constexpr int TypeColumnWidth = 12;
constexpr int MinRowHeight = 24;

// Columns 3 and 4 and the row height follow the font size (points): size x 4.7,
// size x 3.5 and size x 2.2 (at least 24), rounded half to even.
struct FontSizes {
    int timeColumn;
    int markColumn;
    int rowHeight;
};
FontSizes forFont(int fontSize);

// The cue-number column: hidden in Theatre mode.
int numberColumnWidth(int runMode);
// The cue-list command group is hidden in Theatre mode.
bool commandGroupVisible(int runMode);

// The description column takes the rest of the grid; the vertical scroll bar
// is left out when not all rows fit.
struct Grid {
    int width;
    int height;
    int rows;
    int rowHeight;
    int timeColumn;
    int markColumn;
    int scrollBarWidth;
};
int descriptionWidth(int runMode, const Grid& grid);

// The cue-list buttons, their group, the Play button and the transport panel:
// larger when the window is taller than 665 pixels.
struct Panel {
    int buttonHeight;
    int addTop;  // Add and Insert
    int editTop; // Edit and Delete
    int copyTop; // Copy and Paste
    int groupHeight;
    int playHeight;
    int transportTop;
    int transportHeight;
};
Panel panelFor(int windowHeight);

// Above each level slider its caption stands this far.
constexpr int SliderCaptionGap = 19;
// The pan slider below the time group, and its labels below its top.
constexpr int PanGap = 10;
constexpr int PanLabelsBelow = 34;
// The focus indicator is centred over the window; the lighting indicator and
// the "OSC" flag follow it at this spacing.
int focusIndicatorLeft(int windowWidth);
constexpr int IndicatorSpacing = 61;
// The list is narrowed in steps of 5 pixels until the window has more than
// 194 pixels beside it.
int fittedListWidth(int windowWidth, int listWidth);

} // namespace ListLayout
