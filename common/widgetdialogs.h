#pragma once
#include "common/dialogs.h"
#include "common/remoteinput.h"

class NoticeList;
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

private:
    QWidget* parent_;
    NoticeList* notices_ = nullptr;
    static constexpr int NoticeLinesPerSecond = 20;
    LogBudget noticeLog_{NoticeLinesPerSecond, 0};
    bool closed_ = false;
};
