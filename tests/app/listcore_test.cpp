// SPDX-License-Identifier: GPL-3.0-or-later
// The cue list's colours, columns and layout, driven without widgets.
#include "tavrel/show/clockformat.h"
#include "tavrel/show/contrast.h"
#include "tavrel/show/cuedata.h"
#include "tavrel/show/listcolours.h"
#include "tavrel/show/listfont.h"
#include "tavrel/show/listlayout.h"

#include <gtest/gtest.h>

namespace {

const SchemeColours sys{0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000};
constexpr TColor DefaultBgnd = 0xFF00000F;

struct Cue {
    TColor text;
    TColor back;
};

// A list of rows with the given text and background colours.
struct ListFixture {
    CueData data;
    std::vector<CueListRow> rows;
    CueListColours colours{sys};

    explicit ListFixture(std::vector<Cue> cues) {
        data.resize(int(cues.size()));
        for (int i = 0; i < int(cues.size()); ++i) {
            data.set(i, Col::TextColor, QString::number(qint32(cues[size_t(i)].text)));
            data.set(i, Col::BgndColor, QString::number(qint32(cues[size_t(i)].back)));
            CueListRow r;
            r.textColor = cues[size_t(i)].text;
            rows.push_back(r);
        }
        colours.fill(rows);
    }
    TColor back(int row) const { return colours.row(row).background[2]; }
};

} // namespace

TEST(ListColours, LightAndDarkSchemes) {
    ListFixture f({{0x000000, DefaultBgnd}, {0x000000, 0x00C0FF}, {0xFFFFFF, 0xFFFFFF}});
    f.colours.SetColor(ColourScheme::Light, f.data, DefaultBgnd, 1);
    EXPECT_EQ(f.back(0), sys.face);
    EXPECT_EQ(f.back(1), 0x00C0FFu);
    EXPECT_EQ(f.colours.savedColour(), 0x00C0FFu); // the selected row's own colour
    // White text on a white row: moved off the background so that it can be read.
    EXPECT_NE(f.colours.row(2).text[2], 0xFFFFFFu);
    EXPECT_EQ(f.colours.row(2).text[2], readableOn(f.colours.row(2).text[2], 0xFFFFFF));

    f.colours.SetColor(ColourScheme::Dark, f.data, DefaultBgnd, 1);
    EXPECT_EQ(f.back(0), sys.shadow); // default background: the scheme's colour
    EXPECT_EQ(f.back(1), 0x00C0FFu);  // any other background is kept
    EXPECT_GE(contrastRatio(f.colours.row(2).text[2], 0xFFFFFF), ReadableContrast);
    EXPECT_EQ(f.colours.savedColour(), (0x00C0FFu + sys.shadow - sys.face) & 0xFFFFFF);
    EXPECT_EQ(f.colours.windowColour(), sys.shadow);
}

// The automatic cue colours (lime, orange) and any text colour of the show
// read on the Light and the Dark background; a colour that reads stays as it is.
TEST(ListColours, ShowTextColoursAreReadableOnLightAndDark) {
    ListFixture f({{0x00FF00, DefaultBgnd},
                   {0x2F90FF, DefaultBgnd},
                   {0x000000, DefaultBgnd},
                   {0x800000, DefaultBgnd}});
    for (const ColourScheme scheme : {ColourScheme::Light, ColourScheme::Dark}) {
        f.colours.SetColor(scheme, f.data, DefaultBgnd, 0);
        for (int r = 0; r < 4; ++r) {
            const TColor text = f.colours.row(r).text[2];
            EXPECT_GE(contrastRatio(text, f.back(r)), ReadableContrast) << int(scheme) << " " << r;
            EXPECT_EQ(f.colours.row(r).text[4], text);
        }
        EXPECT_EQ(f.colours.row(2).text[2], 0x000000u) << "black reads: kept";
    }
}

TEST(ListColours, BlackScheme) {
    ListFixture f({{0x000000, DefaultBgnd}, {0x0000FF, 0x00C0FF}, {0xFF000008, DefaultBgnd}});
    f.colours.SetColor(ColourScheme::Black, f.data, DefaultBgnd, 0);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(f.back(r), 0x000000u);
    EXPECT_EQ(f.colours.row(0).text[2], CueListColours::Cream);
    EXPECT_EQ(f.colours.row(0).text[3], CueListColours::Cream);
    EXPECT_EQ(f.colours.row(1).text[4], 0x0000FFu);
    // The window-text system colour is black too, so it turns cream as well.
    EXPECT_EQ(f.colours.row(2).text[2], CueListColours::Cream);
    EXPECT_EQ(f.colours.savedColour(), 0x000000u);
    EXPECT_EQ(f.colours.clockColour(), sys.grayText);
}

TEST(ListColours, SelectionAndRanges) {
    ListFixture f(std::vector<Cue>(40, Cue{0x000000, DefaultBgnd}));
    f.colours.SetColor(ColourScheme::Light, f.data, DefaultBgnd, 0);
    f.colours.ColorLines(3);
    EXPECT_EQ(f.back(3), CueListColours::Cream);
    f.colours.ColorLines(5);
    EXPECT_EQ(f.back(3), sys.face);
    EXPECT_EQ(f.back(5), CueListColours::Cream);

    // A range of exactly 24 cues is shown in silver.
    f.colours.beginRange();
    ASSERT_TRUE(f.colours.rangeClick(28));
    f.colours.ColorLines(28);
    EXPECT_TRUE(f.colours.rangeShown());
    EXPECT_EQ(f.colours.rangeFirst(), 5);
    EXPECT_EQ(f.colours.rangeLast(), 28);
    for (int r = 5; r <= 28; ++r)
        EXPECT_EQ(f.back(r), CueListColours::Silver) << r;
    // The next selection clears it; every row gets its own colour back.
    f.colours.ColorLines(30);
    EXPECT_FALSE(f.colours.rangeShown());
    for (int r = 5; r <= 28; ++r)
        EXPECT_EQ(f.back(r), sys.face) << r;

    // 25 cues are refused: nothing is shown as a range.
    f.colours.beginRange();
    EXPECT_FALSE(f.colours.rangeClick(6));
    f.colours.ColorLines(6);
    EXPECT_FALSE(f.colours.rangeShown());
    EXPECT_EQ(f.back(6), CueListColours::Cream);
    EXPECT_EQ(f.back(30), sys.face);

    // A range stays visible when the scheme changes.
    f.colours.beginRange();
    ASSERT_TRUE(f.colours.rangeClick(2));
    f.colours.ColorLines(2);
    f.colours.SetColor(ColourScheme::Dark, f.data, DefaultBgnd, 2);
    EXPECT_EQ(f.back(4), CueListColours::Silver);
    EXPECT_EQ(f.back(7), sys.shadow);

    // In Black the selected row is gray.
    f.colours.SetColor(ColourScheme::Black, f.data, DefaultBgnd, 2);
    f.colours.ColorLines(10);
    EXPECT_EQ(f.back(10), CueListColours::Gray);
}

// Playback recolours the whole list at every selection and fire: the
// selected row must keep its selection colour through it, in every scheme.
TEST(ListColours, SelectionSurvivesRecolouringAndStopAll) {
    const struct {
        ColourScheme scheme;
        TColor selection, idle;
    } cases[] = {{ColourScheme::Light, CueListColours::Cream, sys.face},
                 {ColourScheme::Dark, CueListColours::Cream, sys.shadow},
                 {ColourScheme::Black, CueListColours::Gray, 0x000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.scheme));
        ListFixture f(std::vector<Cue>(4, Cue{0x000000, DefaultBgnd}));
        f.colours.SetColor(c.scheme, f.data, DefaultBgnd, 0);
        f.colours.ColorLines(2);
        f.colours.SetColor(c.scheme, f.data, DefaultBgnd, 2);
        EXPECT_EQ(f.back(2), c.selection);
        EXPECT_EQ(f.back(1), c.idle);
        f.colours.clearHighlight(2); // Stop All
        EXPECT_EQ(f.back(2), c.selection);
        f.colours.ColorLines(3);
        EXPECT_EQ(f.back(2), c.idle);
        EXPECT_EQ(f.back(3), c.selection);
    }
}

TEST(ListColours, RestoredTypeColour) {
    CueData data;
    data.resize(3);
    data.set(0, Col::CueType, "3");
    data.set(1, Col::CueType, "x");
    data.set(2, Col::CueType, "12");
    std::vector<CueListRow> rows(3);
    CueListColours c(sys);
    c.fill(rows);
    for (int r = 0; r < 3; ++r)
        c.Setrowcolor(r, data);
    EXPECT_EQ(c.row(0).typeCell, TypeColours::Purple); // loading left it uncoloured
    EXPECT_FALSE(c.row(1).typeCell.has_value());
    EXPECT_EQ(c.row(2).typeCell, TypeColours::Blue);
}

TEST(ListLayout, ColumnsFollowFontAndRunMode) {
    EXPECT_EQ(ListLayout::forFont(11).timeColumn, 52); // 51.7
    EXPECT_EQ(ListLayout::forFont(11).markColumn, 38); // 38.5, half to even
    EXPECT_EQ(ListLayout::forFont(11).rowHeight, 24);  // 24.2
    EXPECT_EQ(ListLayout::forFont(8).rowHeight, 24);   // 17.6, at least 24
    EXPECT_EQ(ListLayout::forFont(15).rowHeight, 33);
    EXPECT_EQ(ListLayout::forFont(5).markColumn, 18); // 17.5, half to even

    ListLayout::Grid g{800, 600, 10, 24, 52, 38, 15};
    EXPECT_EQ(ListLayout::descriptionWidth(ListLayout::Build, g), 800 - 52 - 52 - 38);
    EXPECT_EQ(ListLayout::descriptionWidth(ListLayout::Theatre, g) -
                  ListLayout::descriptionWidth(ListLayout::Build, g),
              35);
    g.rows = 25; // 600 > 592: the scroll bar takes its place
    EXPECT_EQ(ListLayout::descriptionWidth(ListLayout::Build, g), 800 - 52 - 52 - 38 - 15);
    g.rows = 24; // 576 fits
    EXPECT_EQ(ListLayout::descriptionWidth(ListLayout::Build, g), 800 - 52 - 52 - 38);
    EXPECT_EQ(ListLayout::numberColumnWidth(ListLayout::Theatre), 0);
    EXPECT_EQ(ListLayout::numberColumnWidth(ListLayout::NumPad), 35);
    EXPECT_FALSE(ListLayout::commandGroupVisible(ListLayout::Theatre));
}

TEST(ListLayout, PanelByWindowHeight) {
    const auto tall = ListLayout::panelFor(666);
    EXPECT_EQ(tall.buttonHeight, 33);
    EXPECT_EQ(tall.editTop, 56);
    EXPECT_EQ(tall.copyTop, 96);
    EXPECT_EQ(tall.groupHeight, 137);
    EXPECT_EQ(tall.playHeight, 73);
    EXPECT_EQ(tall.transportTop, 222);
    EXPECT_EQ(tall.transportHeight, 214);
    const auto small = ListLayout::panelFor(665);
    EXPECT_EQ(small.buttonHeight, 26);
    EXPECT_EQ(small.editTop, 49);
    EXPECT_EQ(small.copyTop, 82);
    EXPECT_EQ(small.groupHeight, 116);
    EXPECT_EQ(small.transportTop, 185);
    EXPECT_EQ(small.transportHeight, 194);
    EXPECT_EQ(ListLayout::focusIndicatorLeft(1001), 472);
    EXPECT_EQ(ListLayout::fittedListWidth(1000, 900), 805);
    EXPECT_EQ(ListLayout::fittedListWidth(1000, 700), 700);
}

TEST(ClockFormat, Tokens) {
    const QTime t(14, 5, 9, 42);
    EXPECT_EQ(FormatClock("HH:mm:ss ampm", t), "02:05:09 PM");
    EXPECT_EQ(FormatClock("hh:nn:ss", t), "14:05:09");
    EXPECT_EQ(FormatClock("h:n am/pm", QTime(0, 7)), "12:7 am");
    EXPECT_EQ(FormatClock("h a/p", QTime(13, 0)), "1 p");
    EXPECT_EQ(FormatClock("hh:mm:ss.zzz", t), "14:05:09.042");
    EXPECT_EQ(FormatClock("'Time' hh", t), "Time 14");
    EXPECT_EQ(FormatClock("", t), "");
}

TEST(ListFont, SettingRoundTripAndBadParts) {
    const ListFont base;
    EXPECT_EQ(base.applied(",,,,").setting(), base.setting()); // the default keeps everything
    const ListFont f = base.applied("Liberation Sans,0,255,14,3");
    EXPECT_EQ(f.name, "Liberation Sans");
    EXPECT_EQ(f.colour, 255u);
    EXPECT_EQ(f.size, 14);
    EXPECT_EQ(f.style, ListFont::Bold | ListFont::Italic);
    EXPECT_EQ(base.applied(f.setting()).setting(), f.setting());
    const ListFont bad = base.applied("X,a,b,999,-1");
    EXPECT_EQ(bad.name, "X");
    EXPECT_EQ(bad.size, base.size);
    EXPECT_EQ(bad.style, base.style);
}
