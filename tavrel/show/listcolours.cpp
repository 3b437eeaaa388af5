// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/listcolours.h"

#include "common/numeric.h"
#include "tavrel/show/contrast.h"
#include "tavrel/show/cuedata.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::optional<TColor> colourCell(const CueData& data, int row, int col) {
    const auto v = ParseInt(data.at(row, col));
    if (!v) return std::nullopt;
    return TColor(*v);
}

int channel(TColor c, int shift) {
    return int((c >> shift) & 0xFF);
}

int luminance(TColor c) {
    return (299 * channel(c, 0) + 587 * channel(c, 8) + 114 * channel(c, 16)) / 1000;
}

} // namespace

TColor SchemeColours::resolve(TColor c) const {
    if (!Colors::isSystem(c)) return c & 0xFFFFFFu;
    switch (c & 0xFF) {
    case 15:
        return face;
    case 16:
        return shadow;
    case 17:
        return grayText;
    case 5:
        return 0xFFFFFF; // window
    case 7:
    case 8:
    case 18:
        return windowText;
    default:
        return face;
    }
}

TColor readableOn(TColor text, TColor background) {
    const int diff = std::max({std::abs(channel(text, 0) - channel(background, 0)),
                               std::abs(channel(text, 8) - channel(background, 8)),
                               std::abs(channel(text, 16) - channel(background, 16))});
    if (diff >= 64) return text;
    return luminance(background) >= 128 ? 0x000000 : 0xFFFFFF;
}

void CueListColours::fill(const std::vector<CueListRow>& rows) {
    rows_.assign(rows.size(), RowColours{});
    rowText_.assign(rows.size(), 0);
    const TColor back = windowColour();
    for (size_t i = 0; i < rows.size(); ++i) {
        RowColours& c = rows_[i];
        c.background.fill(back);
        c.text.fill(sys_.windowText);
        setFixedColumns(c);
        c.text[2] = c.text[4] = rowText_[i] = sys_.resolve(rows[i].textColor);
        c.typeCell = rows[i].typeColour;
        c.base = back;
    }
}

TColor CueListColours::windowColour() const {
    switch (scheme_) {
    case ColourScheme::Dark:
        return sys_.shadow;
    case ColourScheme::Black:
        return 0x000000;
    case ColourScheme::Light:
        break;
    }
    return sys_.face;
}

TColor CueListColours::clockColour() const {
    return scheme_ == ColourScheme::Black ? sys_.grayText : windowColour();
}

void CueListColours::SetColor(ColourScheme scheme, const CueData& data, TColor defaultBgnd,
                              int selRow) {
    if (scheme == ColourScheme::Black) {
        Blackbackground(data);
        return;
    }
    scheme_ = scheme;
    const TColor back = windowColour();
    const bool dark = scheme == ColourScheme::Dark;

    // The colour the selected row returns to when the selection moves.
    if (const auto own = colourCell(data, selRow, Col::BgndColor)) {
        const long long rgb = sys_.resolve(*own);
        savedColour_ = dark ? TColor((rgb + sys_.shadow - sys_.face) & 0xFFFFFF) : TColor(rgb);
    } else {
        savedColour_ = back;
    }

    for (int r = 0; r < rowCount(); ++r) {
        RowColours& c = rows_[size_t(r)];
        const auto own = colourCell(data, r, Col::BgndColor);
        const TColor d = (!own || *own == defaultBgnd) ? back : sys_.resolve(*own);
        const TColor text =
            sys_.resolve(colourCell(data, r, Col::TextColor).value_or(rowText_[size_t(r)]));
        c.background[2] = c.background[3] = c.background[4] = c.base = d;
        setFixedColumns(c);
        // A text colour of the show (lime for automatic cues) that does not
        // read on this background is made darker or lighter until it does.
        c.text[2] = c.text[4] = readableText(text, {d});
        c.text[3] = sys_.windowText;
        if (!dark && d == text) {
            // Text in its own background colour: move it off by the sum of the
            // two colours, and where that still cannot be read, use black or white.
            c.text[2] = readableOn(TColor((qint64(text) + d) & 0xFFFFFF), d);
            c.text[4] = readableOn(TColor((qint64(d) + c.text[2]) & 0xFFFFFF), d);
        }
    }
    showSelection();
    showRange();
}

void CueListColours::Blackbackground(const CueData& data) {
    scheme_ = ColourScheme::Black;
    for (int r = 0; r < rowCount(); ++r) {
        RowColours& c = rows_[size_t(r)];
        c.background[2] = c.background[3] = c.background[4] = c.base = 0x000000;
        setFixedColumns(c);
        const auto own = colourCell(data, r, Col::TextColor);
        if (!own) break;
        const TColor text = sys_.resolve(*own);
        c.text[2] = c.text[3] = c.text[4] = text != 0x000000 ? text : Cream;
    }
    savedColour_ = 0x000000;
    showSelection();
    showRange();
}

// Recolouring every row keeps the selected row in the selection colour: the
// operator always sees which cue is next.
void CueListColours::showSelection() {
    if (selectionShown_) paintRow(prevRow_, selectionColour());
}

TColor CueListColours::selectionColour() const {
    return scheme_ == ColourScheme::Black ? Gray : Cream;
}

void CueListColours::clearHighlight(int row) {
    if (selectionShown_ && row == prevRow_) {
        savedColour_ = windowColour(); // where it returns when the selection moves
        return;
    }
    paintRow(row, windowColour());
}

// A range that is still in force stays visible when the rows are recoloured.
void CueListColours::showRange() {
    if (!rangeShown_) return;
    for (int r = rangeFirst_; r <= rangeLast_; ++r)
        paintRow(r, Silver);
}

// The number column follows the scheme: the button face with window text, in
// "Black" a dark gray with cream numbers.
void CueListColours::setFixedColumns(RowColours& c) const {
    const bool black = scheme_ == ColourScheme::Black;
    c.background[0] = c.background[1] = black ? BlackFixed : sys_.face;
    c.text[0] = black ? Cream : sys_.windowText;
}

void CueListColours::paintRow(int r, TColor colour) {
    if (!valid(r)) return;
    RowColours& c = rows_[size_t(r)];
    c.background[2] = c.background[3] = c.background[4] = colour;
}

void CueListColours::ColorLines(int selRow) {
    if (rangeSelecting_ || !rangeShown_) {
        paintRow(prevRow_, savedColour_);
    } else {
        // Each row of the range goes back to its own colour.
        for (int r = rangeFirst_; r <= rangeLast_; ++r)
            if (valid(r)) paintRow(r, rows_[size_t(r)].base);
        rangeShown_ = false;
    }
    prevRow_ = selRow;
    if (valid(selRow)) savedColour_ = rows_[size_t(selRow)].background[2];
    selectionShown_ = valid(selRow);
    paintRow(selRow, selectionColour());
    if (rangeSelecting_) {
        for (int r = rangeFirst_; r <= rangeLast_; ++r)
            paintRow(r, Silver);
        rangeSelecting_ = false;
        rangeShown_ = true;
    }
}

bool CueListColours::rangeClick(int clickedRow) {
    if (!rangeSelecting_) return true;
    const int first = std::min(prevRow_, clickedRow);
    const int last = std::max(prevRow_, clickedRow);
    if (last - first + 1 > MaxRangeCues) {
        rangeSelecting_ = false;
        return false;
    }
    rangeFirst_ = qint16(first);
    rangeLast_ = qint16(last);
    return true;
}

void CueListColours::Setrowcolor(int row, const CueData& data) {
    if (!valid(row)) return;
    const auto colour = restoredTypeColour(data.at(row, Col::CueType), data.at(row, Col::File));
    if (colour) rows_[size_t(row)].typeCell = *colour;
}

void CueListColours::setTypeCell(int row, TColor colour) {
    if (valid(row)) rows_[size_t(row)].typeCell = colour;
}
