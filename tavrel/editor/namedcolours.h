// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"

#include <array>

// The named colours of the colour lists (the editor's and the defaults
// dialog's); the last, the button face, only in the background lists.
struct NamedColour {
    // Plain literals, so the table is a compile-time constant and nothing owns or frees the names.
    const char* name;
    // Blue is the high byte and red the low one, the reverse of the usual RRGGBB: Red is 0x0000FF,
    // Blue is 0xFF0000, and Orange 0x2F90FF has red FF, green 90 and blue 2F.
    TColor value;
};
// The count is written out and must follow the entries: a nineteenth one does not compile until it
// is raised, while a count raised without an entry leaves a last element with a null name.
inline constexpr std::array<NamedColour, 18> NamedColours{{{"Black", 0x000000},
                                                           {"Maroon", 0x000080},
                                                           {"Green", 0x008000},
                                                           {"Olive", 0x008080},
                                                           {"Navy", 0x800000},
                                                           {"Purple", 0x800080},
                                                           {"Teal", 0x808000},
                                                           {"Gray", 0x808080},
                                                           {"Silver", 0xC0C0C0},
                                                           {"Red", 0x0000FF},
                                                           {"Lime", 0x00FF00},
                                                           {"Yellow", 0x00FFFF},
                                                           {"Blue", 0xFF0000},
                                                           {"Fuchsia", 0xFF00FF},
                                                           {"Aqua", 0xFFFF00},
                                                           {"White", 0xFFFFFF},
                                                           {"Orange", 0x2F90FF},
                                                           {"Button Face", Colors::BtnFace}}};
