// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/noticelist.h"

#include <algorithm>

// Keeps notices in a deque with the newest at the front and turns one into a display line. A
// repeat is found by trimmed title, trimmed text and kind, and keeps its id, so an id held by a
// view still works in dismiss(). Each real change ends in tell(); dismissing an unknown id or
// clearing an empty list calls nobody.
int NoticeList::add(const DialogMessage& m, const QDateTime& now) {
    const QString title = m.title.trimmed();
    const QString text = m.text.trimmed();
    const auto same = std::find_if(items_.begin(), items_.end(), [&](const Notice& n) {
        return n.title == title && n.text == text && n.kind == m.kind;
    });
    Notice n;
    if (same != items_.end()) {
        // Copied before the erase, which destroys the element and invalidates the iterator.
        n = *same;
        items_.erase(same);
        ++n.count;
    } else {
        n = {nextId_++, title, text, m.kind, now, 1};
    }
    n.time = now;
    items_.push_front(n);
    while (items_.size() > size_t(Limit))
        items_.pop_back();
    tell();
    return n.count;
}

void NoticeList::dismiss(quint64 id) {
    const auto it =
        std::find_if(items_.begin(), items_.end(), [id](const Notice& n) { return n.id == id; });
    if (it == items_.end()) return;
    items_.erase(it);
    tell();
}

void NoticeList::clear() {
    if (items_.empty()) return;
    items_.clear();
    tell();
}

QString noticeLine(const Notice& n) {
    QString text = n.text;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    QString line = n.time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ");
    if (!n.title.isEmpty()) line += n.title + QStringLiteral(": ");
    // simplified() also folds tabs and runs of blanks into single spaces.
    line += text.simplified();
    if (n.count > 1) line += QStringLiteral(" (%1 times)").arg(n.count);
    return line;
}
