// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/colors.h"

namespace {
// Windows system colour index -> palette role.
QColor systemColor(int index, const QPalette& p) {
    switch (index) {
    case 5:  // window
    case 24: // tooltip background
        return p.color(QPalette::Base);
    case 4:
    case 30: // menu, menu bar
    case 15: // button face
        return p.color(QPalette::Button);
    case 16: // button shadow
        return p.color(QPalette::Dark);
    case 20: // button highlight
    case 22: // 3D light
        return p.color(QPalette::Light);
    case 21: // 3D dark shadow
        return p.color(QPalette::Shadow);
    case 7:
    case 8:
    case 23: // menu, window and tooltip text
        return p.color(QPalette::WindowText);
    case 18:
        return p.color(QPalette::ButtonText);
    case 17: // gray text
        return p.color(QPalette::Disabled, QPalette::Text);
    case 13:
    case 29: // highlight, menu highlight
        return p.color(QPalette::Highlight);
    case 14:
        return p.color(QPalette::HighlightedText);
    case 26: // hot light
        return p.color(QPalette::Link);
    default:
        return p.color(QPalette::Window);
    }
}
} // namespace

namespace Colors {

TColor fromQColor(const QColor& c) {
    return rgb(c.red(), c.green(), c.blue());
}

TColor toRgb(TColor c, const QPalette& palette) {
    if (isSystem(c)) return fromQColor(systemColor(int(c & 0xFF), palette));
    return c & 0xFFFFFFu;
}

QColor toQColor(TColor c, const QPalette& palette) {
    const TColor v = toRgb(c, palette);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

} // namespace Colors
