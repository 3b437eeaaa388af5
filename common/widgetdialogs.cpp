// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/widgetdialogs.h"

#include "common/noticelist.h"
#include "common/writelog.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QWindow>

namespace {

QPointer<QWidget>& namedOwner() {
    static QPointer<QWidget> owner;
    return owner;
}

// A window that stays on top (the cue editor, the plot) would stay above its
// own dialog under a window manager: it gives that up while the dialog is
// open, and takes it back after.
class AskingWindow {
public:
    explicit AskingWindow(QWidget* owner) {
        QWidget* top = owner ? owner->window() : nullptr;
        QWindow* handle = top ? top->windowHandle() : nullptr;
        if (!handle || !(handle->flags() & Qt::WindowStaysOnTopHint)) return;
        window_ = top;
        setStaysOnTop(top, false);
    }
    ~AskingWindow() { setStaysOnTop(window_, true); }
    AskingWindow(const AskingWindow&) = delete;
    AskingWindow& operator=(const AskingWindow&) = delete;

private:
    QPointer<QWidget> window_;
};

// "Cue Files (*.cue)|*.CUE|All (*.*)|*.*" -> "Cue Files (*.cue *.CUE);;All (*.*)"
QString qtFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const qsizetype open = name.indexOf('(');
        if (open >= 0) name = name.left(open).trimmed();
        QStringList patterns = parts[i + 1].split(';');
        for (const QString& p : QStringList(patterns))
            if (!patterns.contains(p.toLower())) patterns << p.toLower();
        out << name + " (" + patterns.join(' ') + ')';
    }
    return out.join(QStringLiteral(";;"));
}

QMessageBox::Icon icon(DialogKind kind) {
    switch (kind) {
    case DialogKind::Warning:
        return QMessageBox::Warning;
    case DialogKind::Error:
        return QMessageBox::Critical;
    case DialogKind::Information:
        return QMessageBox::Information;
    case DialogKind::Confirmation:
        return QMessageBox::Question;
    case DialogKind::Plain:
        return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// The answer of a box closed without a choice.
DialogButton unanswered(DialogButtons buttons) {
    return (buttons & Cancel) ? Cancel : defaultAnswer(buttons);
}

// A box sizes itself by its text: a short text under a long title gets a
// window so narrow that the window manager cuts the title. A spacer under the
// text keeps it wide enough for the title, its buttons and the frame's own.
void widenForTitle(QMessageBox& box, const QString& title) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont bold = box.font();
    bold.setBold(true); // window managers draw titles bold and larger
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    const int width = QFontMetrics(bold).horizontalAdvance(title) + 160;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

// The platform window's flag only: QWidget::setWindowFlags would make the
// window again (hidden, then shown anew).
void setStaysOnTop(QWidget* window, bool on) {
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle) return;
    const Qt::WindowFlags flags = handle->flags();
    handle->setFlags(on ? flags | Qt::WindowStaysOnTopHint : flags & ~Qt::WindowStaysOnTopHint);
}

DialogOwner::DialogOwner(QWidget* window) : previous_(namedOwner()) {
    namedOwner() = window;
}

DialogOwner::~DialogOwner() {
    namedOwner() = previous_;
}

QWidget* WidgetDialogs::owner() const {
    if (QWidget* named = namedOwner(); named && named->isVisible()) return named;
    QWidget* active = QApplication::activeModalWidget();
    if (!active) active = QApplication::activeWindow();
    if (active && active->isVisible() && active->windowType() != Qt::Popup &&
        active->windowType() != Qt::ToolTip)
        return active;
    return parent_;
}

void WidgetDialogs::closeAll() {
    closed_ = true;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->reject();
}

DialogButton WidgetDialogs::message(const DialogMessage& m) {
    if (closed_) {
        WriteLog("Closing, not shown: " + m.title + ": " + m.text);
        return unanswered(m.buttons);
    }
    QWidget* parent = owner();
    AskingWindow asking(parent);
    // On the heap: a box whose window goes while it is open goes with it.
    QPointer<QMessageBox> box =
        new QMessageBox(icon(m.kind), m.title, m.text, QMessageBox::NoButton, parent);
    const std::pair<DialogButton, QMessageBox::StandardButton> map[] = {
        {Ok, QMessageBox::Ok},
        {Yes, QMessageBox::Yes},
        {No, QMessageBox::No},
        {Cancel, QMessageBox::Cancel}};
    for (auto [ours, qt] : map)
        if (m.buttons & ours) box->addButton(qt);
    if (m.buttons == NoButton) box->addButton(QMessageBox::Ok);
    widenForTitle(*box, m.title);
    const int chosen = box->exec();
    delete box.data();
    for (auto [ours, qt] : map)
        if (chosen == qt) return ours;
    return unanswered(m.buttons);
}

void WidgetDialogs::notice(const DialogMessage& m) {
    const int count = notices_ && !closed_ ? notices_->add(m) : 1;
    if ((count & (count - 1)) != 0) return; // not a power of two
    noticeLog_.write("Notice: " + m.title.trimmed() + ": " + m.text.simplified() +
                     (count > 1 ? QStringLiteral(" (%1 times)").arg(count) : QString()));
}

QString WidgetDialogs::openFileName(const QString& title, const QString& filter,
                                    const QString& folder) {
    if (closed_) return {};
    QWidget* parent = owner();
    AskingWindow asking(parent);
    return QFileDialog::getOpenFileName(parent, title, folder, qtFilter(filter));
}

QStringList WidgetDialogs::openFileNames(const QString& title, const QString& filter,
                                         const QString& folder) {
    if (closed_) return {};
    QWidget* parent = owner();
    AskingWindow asking(parent);
    return QFileDialog::getOpenFileNames(parent, title, folder, qtFilter(filter));
}

QString WidgetDialogs::saveFileName(const QString& title, const QString& filter,
                                    const QString& suggested, const QString& suffix) {
    if (closed_) return {};
    QWidget* parent = owner();
    AskingWindow asking(parent);
    QFileDialog dialog(parent, title, suggested, qtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (!suggested.isEmpty()) dialog.selectFile(suggested);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString WidgetDialogs::folderName(const QString& title, const QString& folder) {
    if (closed_) return {};
    QWidget* parent = owner();
    AskingWindow asking(parent);
    return QFileDialog::getExistingDirectory(parent, title, folder);
}
