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
bool fitsWin1252(const QString& text);

// The texts of cue records. A text that Windows-1252 can hold is stored in
// it, byte for byte as the Windows program stores it. Any other text (a Linux
// file name in Cyrillic, CJK, emoji) is stored as the UTF-8 byte order mark
// (EF BB BF) followed by its UTF-8 bytes: no Windows text starts with
// "ï»¿", so reading tells the two apart, and such a text reads
// back exactly.
QByteArray encodeCueText(const QString& text);
QString decodeCueText(const char* data, qsizetype size);
// The longest start of the text whose stored form fits in maxBytes; the whole
// text when it fits.
QString cueTextThatFits(const QString& text, int maxBytes);
inline bool cueTextFits(const QString& text, int maxBytes) {
    return encodeCueText(text).size() <= maxBytes;
}
