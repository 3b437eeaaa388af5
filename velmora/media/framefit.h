// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QSize>

// The size a frame is drawn at inside the drawing size: ratio 0 keeps the
// file's shape (its pixel aspect sar included), -1 fills the drawing size,
// any other ratio is width / height. The result fits inside the drawing size
// and is centred by the surface. Without a drawing size the frame keeps its
// own size (the pixel aspect applied).
QSize FitFrameSize(QSize frame, double sar, QSize drawing, double ratio);
