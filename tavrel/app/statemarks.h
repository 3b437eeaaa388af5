// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuelistrow.h"

#include <QPixmap>

// The nine pictures of the cue list's mark column, drawn by the program: 19 by
// 19 pixels (xfaderow 16 by 16), on a transparent ground, made to be read at a
// glance. The crossed-out forms (nogauto, nogdelay) are the Build/Static
// versions of gauto and gdelay.
//
//   gauto     green disc with a white play triangle: plays by itself
//   gdelay    amber stopwatch: a wait (delay or Wait for End)
//   gadvance  blue clock with a tick: fired by the time line of another cue
//   Image2    two blue chevrons: advances at its start
//   gvload    violet film frame with a down arrow: video advances at load
//   timed     teal loudspeaker with a down arrow: sound advances at load
//   xfaderow  orange crossing lines: video cross-fade
namespace StateMarks {

QSize size(StateMark mark);
// The picture (cached; empty for StateMark::None).
const QPixmap& pixmap(StateMark mark);
// The picture's name as the window's resources call it.
QString name(StateMark mark);

} // namespace StateMarks
