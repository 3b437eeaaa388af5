// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The kind of a file by its extension, in any case; an extension matches a
// whole entry of its list (".mp" is not ".mpg").
bool IsVideo(const QString& file);
bool IsPicture(const QString& file);
bool IsSound(const QString& file);
// True when the name is a cue number, or its lower-cased extension is not one
// the program plays (a command text).
bool IsCommand(const QString& file);
