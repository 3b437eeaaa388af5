// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>

// The short strings of cue records are 8-bit text in Windows-1252 on every
// machine, so that cue files stay readable between Windows and Linux.
QString fromWin1252(const char* data, qsizetype size);
inline QString fromWin1252(const QByteArray& bytes) {
    return fromWin1252(bytes.constData(), bytes.size());
}
// Characters that Windows-1252 cannot hold become "?".
QByteArray toWin1252(const QString& text);
