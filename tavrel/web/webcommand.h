// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>

// One command from the web page, as a JSON text:
//   {"cmd": "go"}, {"cmd": "select", "row": 3}, {"cmd": "stop", "row": 2} ...
// Commands: go, stop (the row given, else the selected one), stopAll, pause,
// resume, fadeAll, previous, next, select (a row). An "id" is echoed in the
// answer so the page can tell which button was refused.
struct WebCommand {
    enum class Kind { Go, Stop, StopAll, Pause, Resume, FadeAll, Previous, Next, Select };
    Kind kind = Kind::Go;
    int row = -1; // select: the row; stop: the row or -1 for the selected one
    qint64 id = 0;

    QString name() const;
};

struct WebCommandParse {
    bool ok = false;
    WebCommand command;
    QString error; // why the text was refused
};

// Longer messages are refused unread.
constexpr qsizetype MaxWebCommandBytes = 1024;

WebCommandParse parseWebCommand(const QByteArray& text);
