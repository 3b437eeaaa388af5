// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/skins.h"

#include "tavrel/show/contrast.h"

#include <QColor>
#include <array>

namespace {

// One row of the skin table. The colours are "#rrggbb" texts because they go straight into the
// style sheets; colour() turns them into TColor where a contrast has to be worked out. The table
// fills the fields by position, so a new or moved field means changing each row.
struct Skin {
    const char* name;
    const char* faceTop; // button face, a gradient from top to bottom
    const char* faceBottom;
    const char* buttonEdge; // its border
    const char* buttonText;
    const char* hover;
    const char* menu; // menu and menu bar background
    const char* menuText;
    const char* accent; // menu highlight, slider handle, progress
    int radius;
};

// A skin's position is its index, which the settings keep, so a changed order would give a saved
// setting another skin. The size is written out: with fewer rows than that, the rest would hold
// null pointers, which the functions below would then read.
constexpr std::array<Skin, 11> skins{{
    {"Black Brilliant", "#1c1c1c", "#1c1c1c", "#5a5a5a", "#f2f2f2", "#333333", "#111111", "#eeeeee",
     "#d4a017", 3},
    {"Dark Metal", "#5a5d61", "#3d4044", "#2a2c2e", "#f0f0f0", "#63676c", "#3a3c3f", "#e8e8e8",
     "#8fb4d9", 2},
    {"Ampix", "#fbfbfb", "#d9dde3", "#9aa3ad", "#1d2733", "#eef3f8", "#eef1f4", "#1d2733",
     "#e0701d", 4},
    {"Blue Light", "#eaf3fd", "#bcd6f2", "#6b98c9", "#0f2f55", "#d6e8fb", "#e4effb", "#0f2f55",
     "#2f7bd1", 3},
    {"Smart Style", "#f7f7f7", "#dcdcdc", "#8c8c8c", "#202020", "#ededed", "#f0f0f0", "#202020",
     "#4d8f3b", 6},
    {"Superiority", "#55504a", "#2e2a26", "#1a1815", "#f5e6c8", "#6a645c", "#2b2824", "#f5e6c8",
     "#c9a04e", 2},
    {"Smart Style Blue", "#f3f8ff", "#c9dcf5", "#7f9fc8", "#132e52", "#e3eefc", "#e8f0fb",
     "#132e52", "#3e74c2", 6},
    {"Snow Leopard", "#ffffff", "#e2e2e2", "#a8a8a8", "#262626", "#f2f2f2", "#f6f6f6", "#262626",
     "#3d86e0", 8},
    {"Fine Vector", "#f4f4f4", "#f4f4f4", "#5f6f7f", "#1e2a36", "#ffffff", "#fafafa", "#1e2a36",
     "#5f6f7f", 0},
    {"Air2", "#f8fcff", "#dfeef8", "#9cc3dd", "#19384d", "#eef7fd", "#f2f8fc", "#19384d", "#53a6d9",
     10},
    {"Smart Style Silver", "#f5f6f7", "#c8ccd0", "#868b91", "#1f2327", "#e6e8ea", "#eceef0",
     "#1f2327", "#6d7782", 6},
}};

// Together with css() this is the bridge between the table's texts and TColor: colours are
// adjusted as TColor and go back into the sheet as "#rrggbb".
TColor colour(const char* css) {
    return Colors::fromQColor(QColor(QLatin1String(css)));
}

QString css(TColor c) {
    return Colors::toQColor(c).name();
}

// The functions that take an index test it here before they touch the table, so a negative or too
// large index from outside ends in an empty result or the unchanged colour.
bool valid(int index) {
    return index >= 0 && index < Skins::count();
}

// Everything a button caption stands on: both ends of the face and the hover.
std::vector<TColor> buttonFaces(const Skin& s) {
    return {colour(s.faceTop), colour(s.faceBottom), colour(s.hover)};
}

// Text on the accent colour (a pressed button, a highlighted menu item).
TColor onAccent(const Skin& s) {
    // The menu background is the wish, since it usually stands out from the accent; readableText
    // changes it where it does not read well enough.
    return readableText(colour(s.menu), {colour(s.accent)});
}

QString face(const Skin& s) {
    // Equal ends need no gradient: "Fine Vector" gives plain #f4f4f4, while "Ampix" runs from
    // #fbfbfb at the top to #d9dde3 at the bottom.
    if (QLatin1String(s.faceTop) == QLatin1String(s.faceBottom)) return QLatin1String(s.faceTop);
    return QStringLiteral("qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %1,stop:1 %2)")
        .arg(QLatin1String(s.faceTop), QLatin1String(s.faceBottom));
}

// The names are the link between captions() and windowStyleSheet(). A name that is not in the list
// gives 0 and no error, so a caption has to be renamed in both places.
TColor textOf(const std::vector<Skins::Caption>& all, const QString& name) {
    for (const Skins::Caption& c : all)
        if (c.name == name) return c.text;
    return 0;
}

} // namespace

namespace Skins {

int count() {
    return int(skins.size());
}

QString name(int index) {
    if (!valid(index)) return {};
    return QString::fromLatin1(skins[size_t(index)].name);
}

QString styleSheet(int index) {
    if (!valid(index)) return {};
    const Skin& s = skins[size_t(index)];
    // The places are: %1 face, %2 edge, %3 button text, %4 hover, %5 text on the accent, %6 menu,
    // %7 accent, %8 radius, %9 menu text. They are filled by position in a single call, so the
    // order of the arguments matters and not the order in the text. The handles' margins of -6px
    // let them stand out over the 6 pixel groove on both sides.
    return QStringLiteral(
               "QPushButton, QToolButton { background: %1; border: 1px solid %2; color: %3;"
               " border-radius: %8px; padding: 2px 6px; }"
               "QPushButton:hover, QToolButton:hover { background: %4; }"
               "QPushButton:disabled { color: #909090; }"
               "QPushButton:pressed, QToolButton:checked { background: %7; color: %5; }"
               "QMenuBar, QMenu { background: %6; color: %9; }"
               "QMenuBar::item:selected, QMenu::item:selected { background: %7; color: %5; }"
               "QGroupBox { border: 1px solid %2; border-radius: %8px; margin-top: 14px; }"
               "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
               "QSlider::groove:vertical { background: %2; border-radius: 2px; width: 6px; }"
               "QSlider::groove:horizontal { background: %2; border-radius: 2px; height: 6px; }"
               "QSlider::handle:vertical { background: %7; border: 1px solid %2; border-radius: "
               "3px;"
               " height: 14px; margin: 0 -6px; }"
               "QSlider::handle:horizontal { background: %7; border: 1px solid %2;"
               " border-radius: 3px; width: 14px; margin: -6px 0; }"
               "QProgressBar { border: 1px solid %2; border-radius: 3px; text-align: center; }"
               "QProgressBar::chunk { background: %7; }")
        .arg(face(s), QLatin1String(s.buttonEdge), QLatin1String(s.buttonText),
             QLatin1String(s.hover), css(onAccent(s)), QLatin1String(s.menu),
             QLatin1String(s.accent), QString::number(s.radius), QLatin1String(s.menuText));
}

std::vector<Caption> captions(int skin, const SchemeLook& look, TColor clock) {
    if (!valid(skin)) return {};
    const Skin& s = skins[size_t(skin)];
    const std::vector<TColor> faces = buttonFaces(s);
    const TColor accent = colour(s.accent);
    // The button and menu texts are taken from the table as they are, so a new skin must bring
    // readable ones. The others pass through readableText, because they depend on the scheme, the
    // clock colour or the accent. Each entry lists the same backgrounds that its colour was worked
    // out for.
    return {
        {QStringLiteral("button"), colour(s.buttonText), faces},
        {QStringLiteral("pressed button"), onAccent(s), {accent}},
        {QStringLiteral("menu"), colour(s.menuText), {colour(s.menu)}},
        {QStringLiteral("menu highlight"), onAccent(s), {accent}},
        {QStringLiteral("cue-list buttons"), readableText(clock, faces), faces},
        {QStringLiteral("group captions"),
         readableText(look.caption, {look.window}),
         {look.window}},
        {QStringLiteral("time label"), readableText(look.timeLabel, {look.window}), {look.window}},
        {QStringLiteral("countdown"), readableText(clock, {look.window}), {look.window}},
        {QStringLiteral("clock"), readableText(clock, {look.clockBack}), {look.clockBack}},
    };
}

QString windowStyleSheet(int skin, const SchemeLook& look, TColor clock) {
    if (!valid(skin)) return {};
    const std::vector<Caption> all = captions(skin, look, clock);
    const auto text = [&](const char* name) { return css(textOf(all, QLatin1String(name))); };
    // The skin's sheet comes first and the window's rules add to it. Rules with an object name
    // outrank the plain ones, so the cue group's button colour replaces the skin's; it would also
    // replace the grey of disabled buttons, which is why that rule is repeated at the end.
    return styleSheet(skin) +
           QStringLiteral(
               "QWidget#central { background: %1; }"
               "QTableView#Cuelist { background: %1; border: 1px solid #808080; }"
               "QGroupBox#cueGroup, QGroupBox#timeGroup { background: %1; color: %2; }"
               "QGroupBox#cueGroup::title, QGroupBox#timeGroup::title { color: %2; }"
               "QCheckBox#linked, QLabel#captionL, QLabel#captionR, QLabel#captionMaster,"
               " QLabel#levelValueL, QLabel#levelValueR, QLabel#masterValue,"
               " QLabel#labelL, QLabel#labelR, QLabel#panValue { color: %2; }"
               "QLabel#timeLabel { color: %3; }"
               "QLabel#countdown { color: %4; }"
               "QLabel#clock { color: %5; background: %6; }"
               "QGroupBox#cueGroup QPushButton { color: %7; }"
               "QGroupBox#cueGroup QPushButton:disabled { color: #909090; }")
               .arg(css(look.window), text("group captions"), text("time label"), text("countdown"),
                    text("clock"), css(look.clockBack), text("cue-list buttons"));
}

TColor buttonText(int skin, TColor wanted) {
    // Here a wrong index gives back the wanted colour, so the caller still has one to draw with.
    if (!valid(skin)) return wanted;
    // The colour is checked against the hover face too, so the caption stays readable when the
    // mouse is over the button.
    return readableText(wanted, buttonFaces(skins[size_t(skin)]));
}

} // namespace Skins
