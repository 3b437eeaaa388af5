// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/dialogs.h"

#include <cstdio>

namespace {

// Routes dialog calls to the one installed service, or to a fallback that prints to standard error
// and answers without waiting. The installed service is a plain pointer shared by the whole
// program, so it must be reset before its object goes. The scripted service records messages and
// takes its answers from the front of two queues, one for buttons and one that all file and folder
// choices share.
class StderrDialogs : public Dialogs {
public:
    DialogButton message(const DialogMessage& m) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(m.title), qPrintable(m.text));
        return defaultAnswer(m.buttons);
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString folderName(const QString&, const QString&) override { return {}; }
};

StderrDialogs fallback;
Dialogs* current = nullptr;

} // namespace

void Dialogs::notice(const DialogMessage& m) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(m.title), qPrintable(m.text));
}

DialogButton defaultAnswer(DialogButtons buttons) {
    // The order of this list decides, not the bit values: Yes|No|Cancel is 14, whose lowest bit is
    // Cancel, yet the answer is Yes.
    for (DialogButton b : {Ok, Yes, No, Cancel})
        if (buttons & b) return b;
    // Reached when none of the four bits is set, as with NoButton.
    return Ok;
}

Dialogs& dialogs() {
    return current ? *current : fallback;
}
void setDialogs(Dialogs* service) {
    current = service;
}

DialogButton ScriptedDialogs::message(const DialogMessage& m) {
    messages.push_back(m);
    if (answers.empty()) return defaultAnswer(m.buttons);
    // The queued answer is returned even when m.buttons does not offer it.
    const DialogButton b = answers.front();
    answers.pop_front();
    return b;
}

QString ScriptedDialogs::nextFile() {
    if (fileAnswers.empty()) return {};
    QString f = fileAnswers.front();
    fileAnswers.pop_front();
    return f;
}

QString ScriptedDialogs::openFileName(const QString&, const QString&, const QString&) {
    return nextFile();
}
QStringList ScriptedDialogs::openFileNames(const QString&, const QString&, const QString&) {
    // A cancelled choice is an empty text; without SkipEmptyParts it would split into a list
    // holding one empty name.
    return nextFile().split('\n', Qt::SkipEmptyParts);
}
QString ScriptedDialogs::saveFileName(const QString&, const QString&, const QString&,
                                      const QString&) {
    return nextFile();
}
QString ScriptedDialogs::folderName(const QString&, const QString&) {
    return nextFile();
}

namespace {
QStringList titlesOf(const std::vector<DialogMessage>& list) {
    QStringList t;
    for (const auto& m : list)
        t << m.title;
    return t;
}
} // namespace

QStringList ScriptedDialogs::titles() const {
    return titlesOf(messages);
}

QStringList ScriptedDialogs::noticeTitles() const {
    return titlesOf(notices);
}
