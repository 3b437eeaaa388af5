// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/dialogs.h"

class QWidget;

// The dialog service of the programs: QMessageBox and QFileDialog, parented to
// the main window so that they open over it.
class WidgetDialogs : public Dialogs {
public:
    explicit WidgetDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    DialogButton message(const DialogMessage& m) override;
    QString openFileName(const QString& title, const QString& filter,
                         const QString& folder) override;
    QStringList openFileNames(const QString& title, const QString& filter,
                              const QString& folder) override;
    QString saveFileName(const QString& title, const QString& filter, const QString& suggested,
                         const QString& suffix) override;
    QString folderName(const QString& title, const QString& folder) override;

    // The program is closing: every open dialog is closed as if nobody chose,
    // and none opens any more (a message is then only logged), so nothing
    // waits for an operator who is not there.
    void closeAll();

private:
    QWidget* parent_;
    bool closed_ = false;
};
