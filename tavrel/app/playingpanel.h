// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/playback/playingcues.h"

#include <QFont>
#include <QWidget>
#include <unordered_map>
#include <vector>

// The Playing panel: one line per cue that sounds or runs, with its number,
// description, elapsed and remaining time, a progress bar and its state.
// It repaints only when a line's text or bar moved.
class PlayingPanel : public QWidget {
public:
    static constexpr int LineHeight = 26;
    static constexpr int HeaderHeight = 18;

    explicit PlayingPanel(QWidget* parent = nullptr);
    void setLines(std::vector<PlayingLine> lines);
    const std::vector<PlayingLine>& lines() const { return lines_; }
    void setColours(const PlayingColours& colours);
    // The height that shows `count` lines.
    static int heightFor(int count) { return HeaderHeight + count * LineHeight + 4; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void measure();
    const QString& elided(const QString& description);
    QRect barRect(int top) const;
    QRect timesRect(int top) const;
    // The parts of a line that lie in `dirty`.
    void paintLine(class QPainter& p, const PlayingLine& line, int top, const QRegion& dirty);

    std::vector<PlayingLine> lines_;
    PlayingColours colours_;
    struct Columns {
        QFont font, bold;
        int width = -1, ascent = 0;
        int numberRight = 0, descX = 0, descWidth = 0;
        int timeRight = 0, remainRight = 0, stateRight = 0, right = 0;
    } columns_;
    std::unordered_map<QString, QString> elided_;
};
