// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/dialogs.h"
#include "common/remoteinput.h"

#include <QPointer>
#include <QWidget>

class NoticeList;

// The dialog service of the programs: QMessageBox and QFileDialog, each a
// child of the window that asks, so that a window manager stacks it above
// that window: the window named by a DialogOwner in force, else the active
// window of the program, else the main window. A window that stays on top
// does not while its dialog is open.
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
    // Logged, and listed in the notice area when the window has one; never a
    // box. A notice repeated while listed is logged at its 2nd, 4th, 8th ...
    // time only, and at most NoticeLinesPerSecond notices are logged a second,
    // so a peer that errs in a loop cannot fill the log.
    void notice(const DialogMessage& m) override;
    // The main window's notice area (not owned); nullptr: notices are only logged.
    void setNotices(NoticeList* notices) { notices_ = notices; }

    // The program is closing: every open dialog is closed as if nobody chose,
    // and none opens any more (a message is then only logged), so nothing
    // waits for an operator who is not there.
    void closeAll();

    // The window a dialog opened now would belong to.
    QWidget* owner() const;

private:
    QWidget* parent_;
    NoticeList* notices_ = nullptr;
    static constexpr int NoticeLinesPerSecond = 20;
    LogBudget noticeLog_{NoticeLinesPerSecond, 0};
    bool closed_ = false;
};

// Sets or clears a window's stay-on-top for the window manager without
// making the window again (no flicker, no lost focus).
void setStaysOnTop(QWidget* window, bool on);

// While it lives, dialogs belong to `window` (one that asks before it is
// active: a window still being shown).
class DialogOwner {
public:
    explicit DialogOwner(QWidget* window);
    ~DialogOwner();
    DialogOwner(const DialogOwner&) = delete;
    DialogOwner& operator=(const DialogOwner&) = delete;

private:
    QPointer<QWidget> previous_;
};
