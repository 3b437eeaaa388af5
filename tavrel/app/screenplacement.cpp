// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/screenplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect keepInside(QRect r, const QRect& area) {
    // ownerScreenArea gives an empty area when there is no screen; the window then stays where it
    // is.
    if (area.isEmpty()) return r;
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    // Left and top come last so that they win for a window that is too large: 150 wide in an area
    // of 0 to 99, it is first moved to -50 and then back to 0.
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

QRect fitInside(QRect frame, const QRect& area) {
    if (area.isEmpty()) return frame;
    frame.setSize(frame.size().boundedTo(area.size()));
    return keepInside(frame, area);
}

QRect ownerScreenArea(const QWidget* owner) {
    QScreen* screen = nullptr;
    if (owner) {
        const QWidget* top = owner->window();
        screen = QGuiApplication::screenAt(top->frameGeometry().center());
        if (!screen) screen = top->screen();
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
