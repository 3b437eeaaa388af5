// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"

#include <QString>
#include <vector>

// The built-in skins, in index order (settings key SkinNum): style sheets for
// the window's buttons, groups, menus, sliders and bars. The cue list and the
// window background follow the colour scheme, not the skin.
//
// Every caption is drawn in a colour that reads on what it stands on (a
// contrast of at least 4.5): colours the operator or the show chooses (the
// clock colour, the transport's state colours) are made darker or lighter
// where they would not.
namespace Skins {

int count();
QString name(int index);       // "" for an index out of range
QString styleSheet(int index); // "" for an index out of range

// The scheme's part of the window, as the cue list's colours decide it.
struct SchemeLook {
    TColor window;    // the window, its groups and the list
    TColor caption;   // group captions, slider captions, "Linked", "L", "R"
    TColor timeLabel; // the cue time in the time group
    TColor clockBack; // the clock's background
};

// One caption: the colour it is drawn in and every colour it stands on.
struct Caption {
    QString name;
    TColor text;
    std::vector<TColor> backgrounds;
};

// Every caption of the window in a skin and a scheme with the operator's clock
// colour. The window's style sheet is made from these.
std::vector<Caption> captions(int skin, const SchemeLook& look, TColor clock);
// The whole style sheet of the main window; "" for a skin out of range.
QString windowStyleSheet(int skin, const SchemeLook& look, TColor clock);
// A state colour of a transport button's caption, readable on the skin's
// buttons.
TColor buttonText(int skin, TColor wanted);

} // namespace Skins
