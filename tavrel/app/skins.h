#pragma once
#include <QString>

// The built-in skins, in index order (settings key SkinNum): style sheets for
// the window's buttons, groups, menus, sliders and bars. The cue list and the
// window background follow the colour scheme, not the skin.
namespace Skins {

int count();
QString name(int index);       // "" for an index out of range
QString styleSheet(int index); // "" for an index out of range

} // namespace Skins
