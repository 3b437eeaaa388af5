// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmora/media/framefit.h"

#include <algorithm>
#include <cmath>

// Works out the drawn size by taking the full drawing width first and falling back to the full
// height when the picture would be too tall.
QSize FitFrameSize(QSize frame, double sar, QSize drawing, double ratio) {
    if (frame.width() <= 0 || frame.height() <= 0) return {};
    if (!(sar > 0) || !std::isfinite(sar)) sar = 1.0;
    if (drawing.width() <= 0 || drawing.height() <= 0) {
        const int w = std::max(1, int(std::lround(frame.width() * sar)));
        return {w, frame.height()};
    }
    if (ratio == -1) return drawing;
    double aspect =
        ratio > 0 && std::isfinite(ratio) ? ratio : frame.width() * sar / frame.height();
    int w = drawing.width();
    int h = int(std::lround(w / aspect));
    // A 1920x1080 frame in 1280x400 gets height 720 at full width, so the height becomes 400 and
    // the width 711.
    if (h > drawing.height()) {
        h = drawing.height();
        w = int(std::lround(h * aspect));
    }
    return {std::clamp(w, 1, drawing.width()), std::clamp(h, 1, drawing.height())};
}
