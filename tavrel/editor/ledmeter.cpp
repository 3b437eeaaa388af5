// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/editor/ledmeter.h"

#include <QPainter>
#include <algorithm>

// Keeps a level clamped to 0..100, asks for a repaint only when it changes, and draws it as lamps
// stacked from the bottom edge.
LedMeter::LedMeter(QWidget* parent) : QWidget(parent) {
    setMinimumSize(10, 60);
}

void LedMeter::setValue(int value) {
    value = std::clamp(value, 0, 100);
    if (value == value_) return;
    value_ = value;
    update();
}

void LedMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int lamps = std::max(height() / (LampPixels + 1), 1);
    // At the height of 110 there are 18 lamps: 50 lights 9.
    const int lit = value_ * lamps / 100;
    for (int i = 0; i < lit; ++i) {
        const int level = (i + 1) * 100 / lamps;
        const QColor colour = level > HighFrom ? QColor(Qt::red) : QColor(0, 255, 0);
        const int y = height() - (i + 1) * (LampPixels + 1);
        p.fillRect(QRect(1, y, width() - 2, LampPixels), colour);
    }
}
