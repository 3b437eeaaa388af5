// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>

// A vertical bar meter of 0..100 drawn as lamps of 5 pixels on black: lime
// up to 35, red above.
class LedMeter : public QWidget {
public:
    static constexpr int HighFrom = 35;
    static constexpr int LampPixels = 5;

    explicit LedMeter(QWidget* parent = nullptr);
    int value() const { return value_; }
    void setValue(int value);
    QSize sizeHint() const override { return {14, 110}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int value_ = 0;
};
