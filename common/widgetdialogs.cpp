// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/widgetdialogs.h"

#include "common/writelog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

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

} // namespace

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
    QMessageBox box(icon(m.kind), m.title, m.text, QMessageBox::NoButton, parent_);
    const std::pair<DialogButton, QMessageBox::StandardButton> map[] = {
        {Ok, QMessageBox::Ok},
        {Yes, QMessageBox::Yes},
        {No, QMessageBox::No},
        {Cancel, QMessageBox::Cancel}};
    for (auto [ours, qt] : map)
        if (m.buttons & ours) box.addButton(qt);
    if (m.buttons == NoButton) box.addButton(QMessageBox::Ok);
    const int chosen = box.exec();
    for (auto [ours, qt] : map)
        if (chosen == qt) return ours;
    return unanswered(m.buttons);
}

QString WidgetDialogs::openFileName(const QString& title, const QString& filter,
                                    const QString& folder) {
    if (closed_) return {};
    return QFileDialog::getOpenFileName(parent_, title, folder, qtFilter(filter));
}

QStringList WidgetDialogs::openFileNames(const QString& title, const QString& filter,
                                         const QString& folder) {
    if (closed_) return {};
    return QFileDialog::getOpenFileNames(parent_, title, folder, qtFilter(filter));
}

QString WidgetDialogs::saveFileName(const QString& title, const QString& filter,
                                    const QString& suggested, const QString& suffix) {
    if (closed_) return {};
    QFileDialog dialog(parent_, title, suggested, qtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (!suggested.isEmpty()) dialog.selectFile(suggested);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString WidgetDialogs::folderName(const QString& title, const QString& folder) {
    if (closed_) return {};
    return QFileDialog::getExistingDirectory(parent_, title, folder);
}
