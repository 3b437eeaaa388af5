// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/statemarks.h"

#include <QPainter>
#include <QPainterPath>
#include <map>

namespace {

const QColor Green(0x1f, 0x9d, 0x3a);
const QColor Amber(0xe8, 0x9b, 0x0c);
const QColor Blue(0x1e, 0x5f, 0xd8);
const QColor Violet(0x8a, 0x2b, 0xc9);
const QColor Teal(0x0f, 0x8f, 0x8f);
const QColor Orange(0xf0, 0x6a, 0x10);
const QColor Grey(0x8c, 0x8c, 0x8c);
const QColor Red(0xd0, 0x10, 0x10);

// The shapes are laid out on the 19 by 19 grid, whose centre is 9.5: the disc runs from 1.5 to
// 17.5, and half pixels leave room for the outline. The triangle's tip lies at the centre's
// height.
void playTriangle(QPainter& p, QColor disc) {
    p.setPen(QPen(disc.darker(140), 1));
    p.setBrush(disc);
    p.drawEllipse(QRectF(1.5, 1.5, 16, 16));
    QPainterPath tri;
    tri.moveTo(7, 5);
    tri.lineTo(14, 9.5);
    tri.lineTo(7, 14);
    tri.closeSubpath();
    p.fillPath(tri, Qt::white);
}

// The face is centred on (9.5, 10.5), one pixel below the middle, to make room for the knob at the
// top. Both hands start from that centre, so they have to move with the circle.
void stopwatch(QPainter& p, QColor face) {
    p.setPen(QPen(face.darker(150), 1.2));
    p.setBrush(face);
    p.drawEllipse(QRectF(2.5, 3.5, 14, 14));
    p.fillRect(QRectF(8, 0.5, 3, 3), face.darker(150));
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 10.5), QPointF(9.5, 6));
    p.drawLine(QPointF(9.5, 10.5), QPointF(12.5, 12));
}

// Has to be called after the picture it crosses out, or the picture would cover the line.
void crossOut(QPainter& p) {
    p.setPen(QPen(Red, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 17), QPointF(17, 2));
}

// `x` is the middle of the shaft and `top` its upper end; the tip reaches top + 6.5. With a top of
// 11 it ends at 17.5, still inside the 19 pixels.
void downArrow(QPainter& p, qreal x, qreal top, QColor c) {
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(x, top), QPointF(x, top + 6));
    p.drawLine(QPointF(x - 3, top + 3.5), QPointF(x, top + 6.5));
    p.drawLine(QPointF(x + 3, top + 3.5), QPointF(x, top + 6.5));
}

void draw(QPainter& p, StateMark mark) {
    // Each case sets the pen and brush it needs, since the helpers leave theirs behind in the
    // painter.
    switch (mark) {
    case StateMark::Gauto:
        playTriangle(p, Green);
        break;
    case StateMark::Nogauto:
        playTriangle(p, Grey);
        crossOut(p);
        break;
    case StateMark::Gdelay:
        stopwatch(p, Amber);
        break;
    case StateMark::Nogdelay:
        stopwatch(p, Grey);
        crossOut(p);
        break;
    case StateMark::Gadvance:
        p.setPen(QPen(Blue, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 15, 15));
        p.setPen(QPen(Blue, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(9.5, 5));
        p.drawLine(QPointF(9.5, 9.5), QPointF(13, 11));
        break;
    case StateMark::Image2: {
        p.setPen(QPen(Blue, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The values are the left edges of the two chevrons, each 6 wide: the first runs from 3 to
        // 9, the second from 9.5 to 15.5.
        for (qreal x : {3.0, 9.5}) {
            QPainterPath chevron;
            chevron.moveTo(x, 4);
            chevron.lineTo(x + 6, 9.5);
            chevron.lineTo(x, 15);
            p.drawPath(chevron);
        }
        break;
    }
    case StateMark::Gvload:
        p.setPen(QPen(Violet.darker(130), 1));
        p.setBrush(Violet);
        p.drawRect(QRectF(1.5, 1.5, 16, 9));
        // Four holes, at 3, 7, 11 and 15; the last ends at 17, just inside the frame's edge at
        // 17.5. The second loop repeats them along the lower edge.
        for (int x = 3; x < 17; x += 4)
            p.fillRect(QRectF(x, 2.5, 2, 1.5), Qt::white);
        for (int x = 3; x < 17; x += 4)
            p.fillRect(QRectF(x, 8, 2, 1.5), Qt::white);
        downArrow(p, 9.5, 11, Violet);
        break;
    case StateMark::Timed: {
        QPainterPath speaker;
        speaker.moveTo(2, 4);
        speaker.lineTo(6, 4);
        speaker.lineTo(11, 0.5);
        speaker.lineTo(11, 10.5);
        speaker.lineTo(6, 7);
        speaker.lineTo(2, 7);
        speaker.closeSubpath();
        p.fillPath(speaker, Teal);
        p.setPen(QPen(Teal, 1.5));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: from
        // -60 degrees over 120 degrees gives the sound wave on the right of the speaker.
        p.drawArc(QRectF(9, 1, 7, 9), -60 * 16, 120 * 16);
        downArrow(p, 9.5, 11, Teal);
        break;
    }
    case StateMark::Xfaderow:
        // This mark has an image of 16 by 16, so its lines stay between 2 and 14.
        p.setPen(QPen(Orange, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 13), QPointF(14, 3));
        p.drawLine(QPointF(2, 3), QPointF(14, 13));
        break;
    case StateMark::None:
        break;
    }
}

} // namespace

namespace StateMarks {

QSize size(StateMark mark) {
    if (mark == StateMark::None) return {};
    return mark == StateMark::Xfaderow ? QSize(16, 16) : QSize(19, 19);
}

const QPixmap& pixmap(StateMark mark) {
    // Entries are not removed, and a std::map leaves its elements in place when others are added,
    // so the returned references stay valid. For None an empty pixmap is kept.
    static std::map<StateMark, QPixmap> cache;
    auto it = cache.find(mark);
    if (it != cache.end()) return it->second;
    QPixmap pm;
    if (mark != StateMark::None) {
        QImage image(size(mark), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared before anything is drawn on it.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, mark);
        // The painter has to let go of the image before it is turned into a pixmap.
        p.end();
        pm = QPixmap::fromImage(image);
    }
    return cache.emplace(mark, pm).first->second;
}

QString name(StateMark mark) {
    switch (mark) {
    case StateMark::Gauto:
        return QStringLiteral("gauto");
    case StateMark::Nogauto:
        return QStringLiteral("nogauto");
    case StateMark::Gdelay:
        return QStringLiteral("gdelay");
    case StateMark::Nogdelay:
        return QStringLiteral("nogdelay");
    case StateMark::Gadvance:
        return QStringLiteral("gadvance");
    case StateMark::Gvload:
        return QStringLiteral("gvload");
    case StateMark::Timed:
        return QStringLiteral("timed");
    case StateMark::Xfaderow:
        return QStringLiteral("xfaderow");
    case StateMark::Image2:
        return QStringLiteral("Image2");
    case StateMark::None:
        break;
    }
    // Reached for None: the switch has no default, so a compiler can warn when a new mark lacks a
    // name.
    return {};
}

} // namespace StateMarks
