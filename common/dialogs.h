// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

// The one way the programs talk to the operator in a dialog. The programs
// install a widget implementation (common/widgetdialogs.h); tests install
// ScriptedDialogs; command-line tools use the default, which writes messages
// to standard error. No other code opens a message box or a file dialog.

enum class DialogKind { Warning, Error, Information, Confirmation, Plain };

enum DialogButton : int { NoButton = 0, Ok = 1, Cancel = 2, Yes = 4, No = 8 };
using DialogButtons = int; // an OR of DialogButton

struct DialogMessage {
    QString title;
    QString text;
    DialogKind kind = DialogKind::Information;
    DialogButtons buttons = Ok;
};

// The answer a dialog gives when nobody chooses: the first of OK, Yes, No,
// Cancel that it offers.
DialogButton defaultAnswer(DialogButtons buttons);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a message and returns the button chosen.
    virtual DialogButton message(const DialogMessage& m) = 0;
    // File and folder choices return an empty text when cancelled. Filters are
    // written "Cue Files (*.cue)|*.CUE" (name|pattern pairs).
    virtual QString openFileName(const QString& title, const QString& filter,
                                 const QString& folder) = 0;
    // Several files chosen at once, in the order chosen (the default offers one).
    virtual QStringList openFileNames(const QString& title, const QString& filter,
                                      const QString& folder) {
        const QString one = openFileName(title, filter, folder);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    virtual QString saveFileName(const QString& title, const QString& filter,
                                 const QString& suggested, const QString& suffix) = 0;
    virtual QString folderName(const QString& title, const QString& folder) = 0;
    // A message that needs no answer (a peer connected, went away or erred; a
    // remote command failed; a device stopped answering). It never blocks and
    // never takes the keyboard: the window lists it in its notice area, the
    // default writes it to standard error. Only `title`, `text` and `kind`
    // are read.
    virtual void notice(const DialogMessage& m);
};

Dialogs& dialogs();
// Installs a service (not owned); nullptr restores the default.
void setDialogs(Dialogs* service);

inline DialogButton ShowMessage(const QString& title, const QString& text, DialogKind kind,
                                DialogButtons buttons) {
    return dialogs().message({title, text, kind, buttons});
}

inline void ShowNotice(const QString& title, const QString& text,
                       DialogKind kind = DialogKind::Information) {
    dialogs().notice({title, text, kind, NoButton});
}

// For tests: records every message and answers from queues.
class ScriptedDialogs : public Dialogs {
public:
    std::vector<DialogMessage> messages;
    std::vector<DialogMessage> notices;
    std::deque<DialogButton> answers; // empty: defaultAnswer()
    std::deque<QString> fileAnswers;  // empty: cancelled

    DialogButton message(const DialogMessage& m) override;
    QString openFileName(const QString&, const QString&, const QString&) override;
    // One answer of fileAnswers, its names separated by "\n".
    QStringList openFileNames(const QString&, const QString&, const QString&) override;
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override;
    QString folderName(const QString&, const QString&) override;
    void notice(const DialogMessage& m) override { notices.push_back(m); }

    QStringList titles() const;
    QStringList noticeTitles() const;

private:
    QString nextFile();
};

// Installs a ScriptedDialogs for the life of a scope.
class ScopedScriptedDialogs : public ScriptedDialogs {
public:
    ScopedScriptedDialogs() { setDialogs(this); }
    ~ScopedScriptedDialogs() override { setDialogs(nullptr); }
};
