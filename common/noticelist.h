// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/dialogs.h"

#include <QDateTime>
#include <QString>
#include <deque>
#include <functional>

// The messages that need no answer, as the main window's notice area lists
// them: newest first, each with the time it last came, kept until the
// operator dismisses it. A notice equal to one already listed (same title,
// text and kind) is not listed again: that one counts it, takes the new time
// and moves to the top. At most Limit are kept; the oldest goes first.
struct Notice {
    quint64 id = 0;
    QString title;
    QString text;
    DialogKind kind = DialogKind::Information;
    QDateTime time;
    int count = 1;
};

class NoticeList {
public:
    static constexpr int Limit = 50;

    // Returns how often this notice has now come while listed (1: new).
    int add(const DialogMessage& m, const QDateTime& now = QDateTime::currentDateTime());
    void dismiss(quint64 id);
    void clear();
    const std::deque<Notice>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

    // Called after every change.
    std::function<void()> changed;

private:
    void tell() {
        if (changed) changed();
    }

    std::deque<Notice> items_;
    quint64 nextId_ = 1;
};

// One line of a notice as the area shows it: "20:14:03  Title: text (3 times)".
QString noticeLine(const Notice& n);
