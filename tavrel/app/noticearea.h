// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QTimer>
#include <QWidget>
#include <functional>

class NoticeList;
class QListWidget;
class QToolButton;

// The main window's notice area: the messages that need no answer, newest
// first, each with its time. A click on a line dismisses it, "Dismiss all"
// dismisses every one. Nothing in it takes the keyboard, so the list keeps
// the GO key while notices come and go.
class NoticeArea : public QWidget {
public:
    static constexpr int LineHeight = 20;
    static constexpr int MaxLinesShown = 4;

    NoticeArea(NoticeList& notices, QWidget* parent = nullptr);
    // The height that shows the current notices (0 when there are none).
    int wantedHeight() const;
    // Called when the notices change, so that the window can make room.
    std::function<void()> resized;

private:
    void refill();
    // A burst of notices is shown once: the list is filled again at most
    // every RefillMs.
    static constexpr int RefillMs = 50;
    QTimer refillTimer_;
    void resizeEvent(QResizeEvent* e) override;

    NoticeList& notices_;
    QListWidget* list_;
    QToolButton* dismissAll_;
};
