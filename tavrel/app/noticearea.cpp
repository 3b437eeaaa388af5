// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/app/noticearea.h"

#include "common/noticelist.h"

#include <QListWidget>
#include <QToolButton>

namespace {

// Shows the current notices as clickable lines and keeps them in step with the notice list. Clicks
// change that list, not the widget; its changed callback then starts a short timer, and refill
// rebuilds all lines from scratch. Errors and warnings get a colour of their own, while other
// kinds keep the default.
QColor kindColour(DialogKind kind) {
    switch (kind) {
    case DialogKind::Error:
        return QColor(0xb0, 0x00, 0x20);
    case DialogKind::Warning:
        return QColor(0x8a, 0x5a, 0x00);
    default:
        return QColor();
    }
}

} // namespace

NoticeArea::NoticeArea(NoticeList& notices, QWidget* parent)
    : QWidget(parent), notices_(notices), list_(new QListWidget(this)),
      dismissAll_(new QToolButton(this)) {
    setObjectName(QStringLiteral("noticeArea"));
    setFocusPolicy(Qt::NoFocus);
    list_->setObjectName(QStringLiteral("noticeList"));
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setToolTip(QStringLiteral("Click a notice to dismiss it"));
    list_->setUniformItemSizes(true);
    dismissAll_->setText(QStringLiteral("Dismiss all"));
    dismissAll_->setFocusPolicy(Qt::NoFocus);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Dismisses by id, not by line number, because the lines can lag behind the list until the
        // timer fires.
        notices_.dismiss(item->data(Qt::UserRole).toULongLong());
    });
    connect(dismissAll_, &QToolButton::clicked, this, [this] { notices_.clear(); });
    refillTimer_.setSingleShot(true);
    refillTimer_.setInterval(RefillMs);
    connect(&refillTimer_, &QTimer::timeout, this, &NoticeArea::refill);
    notices_.changed = [this] {
        // A running timer is not restarted, so a burst of changes leads to one refill and cannot
        // put it off for ever.
        if (!refillTimer_.isActive()) refillTimer_.start();
    };
    refill();
}

int NoticeArea::wantedHeight() const {
    const int lines = std::min<int>(int(notices_.items().size()), MaxLinesShown);
    // No notices means height 0, without the 6 px margin.
    return lines == 0 ? 0 : lines * LineHeight + 6;
}

void NoticeArea::refill() {
    list_->clear();
    for (const Notice& n : notices_.items()) {
        auto* item = new QListWidgetItem(noticeLine(n), list_);
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(n.id));
        item->setToolTip(n.title + QStringLiteral("\n") + n.text.trimmed());
        item->setSizeHint(QSize(0, LineHeight));
        if (const QColor c = kindColour(n.kind); c.isValid()) item->setForeground(c);
    }
    // Called after the lines are in place, even if the wanted height is the same as before.
    if (resized) resized();
}

void NoticeArea::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int bw = dismissAll_->sizeHint().width();
    // The list gets what the button leaves, less a 4 px gap, but at least 40 px.
    list_->setGeometry(0, 0, std::max(width() - bw - 4, 40), height());
    dismissAll_->setGeometry(width() - bw, 0, bw, std::min(height(), LineHeight + 4));
}
