// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QRect>

class QWidget;

// Windows the program places itself (the hot-slide window, ...) stay on the
// screen that holds their owner, whatever the owner's place.

// `r` moved (not resized) as little as needed to lie inside `area`; a window
// larger than the area keeps its top-left corner at the area's.
QRect keepInside(QRect r, const QRect& area);
// `frame` made no larger than `area` and then moved inside it: a window
// saved on a larger screen comes back whole, title bar included.
QRect fitInside(QRect frame, const QRect& area);
// The available area (without panels) of the screen that holds `owner`'s
// centre, or of the primary screen.
QRect ownerScreenArea(const QWidget* owner);
