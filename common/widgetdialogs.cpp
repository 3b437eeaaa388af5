#include "common/widgetdialogs.h"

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

} // namespace

DialogButton WidgetDialogs::message(const DialogMessage& m) {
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
    return (m.buttons & Cancel) ? Cancel : defaultAnswer(m.buttons);
}

QString WidgetDialogs::openFileName(const QString& title, const QString& filter,
                                    const QString& folder) {
    return QFileDialog::getOpenFileName(parent_, title, folder, qtFilter(filter));
}

QString WidgetDialogs::saveFileName(const QString& title, const QString& filter,
                                    const QString& suggested, const QString& suffix) {
    QFileDialog dialog(parent_, title, suggested, qtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (!suggested.isEmpty()) dialog.selectFile(suggested);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString WidgetDialogs::folderName(const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent_, title, folder);
}
