// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"
#include "tavrel/show/cuelistrow.h"

#include <array>
#include <optional>
#include <vector>

class CueData;

// The colour scheme of the main window (settings key DarkColor).
enum class ColourScheme { Light = 0, Dark = 1, Black = 2 };

// The system colours a scheme uses, as plain RGB values ($00BBGGRR).
struct SchemeColours {
    TColor face = 0xF0F0F0;     // button face: the Light background
    TColor shadow = 0xA0A0A0;   // button shadow: the Dark background
    TColor grayText = 0x6D6D6D; // gray text: the clock background in Black
    TColor windowText = 0x000000;

    // Resolves a stored colour (RGB or system colour) to RGB.
    TColor resolve(TColor c) const;
};

// Colours of the five cells of one list row, as RGB values. Columns 0 and 1
// are the fixed columns: column 1 carries the type colour or the playing
// state; nothing in it means the fixed-column colour.
struct RowColours {
    std::array<TColor, 5> background{};
    std::array<TColor, 5> text{};
    std::optional<TColor> typeCell;
    TColor base = 0; // the row's own background in the current scheme
};

// The colours of the cue list, kept without any widget: the grid only paints
// what this holds. It follows the scheme, the cues' own colours, the selected
// row and a selected range.
class CueListColours {
public:
    static constexpr TColor Cream = 0xF0FBFF;
    static constexpr TColor Gray = 0x808080;
    static constexpr TColor Silver = 0xC0C0C0;
    static constexpr TColor BlackFixed = 0x303030; // the number column in "Black"
    // The most cues a selected range may hold; longer ranges are refused, so a
    // copy of a range never takes more than this.
    static constexpr int MaxRangeCues = 24;

    explicit CueListColours(SchemeColours system = {}) : sys_(system) {}
    void setSystemColours(const SchemeColours& system) { sys_ = system; }
    const SchemeColours& systemColours() const { return sys_; }

    // A freshly loaded list: type colours and text colours of every row.
    void fill(const std::vector<CueListRow>& rows);

    // The "Light" and "Dark" schemes; with "Black" it goes to Blackbackground.
    // defaultBgnd: the background colour of new cues (settings key BgndColor):
    // rows with it are drawn in the scheme's background.
    void SetColor(ColourScheme scheme, const CueData& data, TColor defaultBgnd, int selRow);
    void Blackbackground(const CueData& data);
    // Re-colours the selection after the selected row changed.
    void ColorLines(int selRow);
    // Restores the type colour of column 1 after playback.
    void Setrowcolor(int row, const CueData& data);
    // Playback colours column 1 with its playing state.
    void setTypeCell(int row, TColor colour);
    // Stop All: columns 2-4 of a row back to the list's background; the
    // selected row keeps the selection colour until the selection moves.
    void clearHighlight(int row);
    // Cream, or gray in the "Black" scheme.
    TColor selectionColour() const;

    ColourScheme scheme() const { return scheme_; }
    // The window's and the grid's background in the current scheme.
    TColor windowColour() const;
    // The clock's background in the current scheme.
    TColor clockColour() const;
    // The caption colour of the groups and slider labels.
    TColor captionColour() const { return scheme_ == ColourScheme::Black ? 0xFFFFFF : 0x000000; }

    int rowCount() const { return int(rows_.size()); }
    const RowColours& row(int r) const { return rows_.at(size_t(r)); }

    // Range selection. A mouse press with Shift held starts a range; the next
    // cell click closes it. rangeClick returns false when the range would
    // hold more than MaxRangeCues cues: it is then refused (nothing shown).
    void beginRange() { rangeSelecting_ = true; }
    bool rangeClick(int clickedRow);
    bool rangeShown() const { return rangeShown_; }
    bool rangeSelecting() const { return rangeSelecting_; }
    int rangeFirst() const { return rangeFirst_; }
    int rangeLast() const { return rangeLast_; }
    void clearRange() { rangeShown_ = rangeSelecting_ = false; }

    int previousRow() const { return prevRow_; }
    TColor savedColour() const { return savedColour_; }
    // "Timer2" at start: the window background becomes the saved colour.
    void setSavedColour(TColor c) { savedColour_ = c; }

private:
    void paintRow(int r, TColor colour);
    void showSelection();
    void setFixedColumns(RowColours& c) const;
    void showRange();
    bool valid(int r) const { return r >= 0 && r < rowCount(); }

    SchemeColours sys_;
    ColourScheme scheme_ = ColourScheme::Light;
    std::vector<RowColours> rows_;
    std::vector<TColor> rowText_; // each row's TextColor as loaded
    int prevRow_ = 0;
    bool selectionShown_ = false; // prevRow_ is painted as the selection
    TColor savedColour_ = 0xF0F0F0;
    qint16 rangeFirst_ = 0, rangeLast_ = 0;
    bool rangeSelecting_ = false;
    bool rangeShown_ = false;
};

// A text colour that can be read on the background: the colour itself when it
// differs enough, else black or white.
TColor readableOn(TColor text, TColor background);
