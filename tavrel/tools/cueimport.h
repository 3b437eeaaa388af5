// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"
#include "tavrel/show/settings.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The cue files of three older editions, converted into the current layout.
namespace CueImport {

enum class Layout {
    A, // "Tavrel file", 328-byte records
    B, // "Tavrel Stage file", 308-byte records
    C, // "pre 3.11", 352-byte records
};

int recordSize(Layout layout);
// The title of the import's open dialog for this layout.
QString openTitle(Layout layout);
// "A", "B" or "C" (any case); nothing else.
std::optional<Layout> layoutNamed(const QString& name);

// One old record as a new one; fields the old layout does not have take the
// defaults of the settings.
CueRecord convert(Layout layout, const char* old, const Settings& s);
// Every whole record of the old file, in order (a shorter tail is ignored).
std::vector<CueRecord> convertAll(Layout layout, const QByteArray& old, const Settings& s);

// Why the bytes are no file of the layout (the size, a record whose texts do
// not fit their slots), or an empty text.
QString layoutProblem(Layout layout, const QByteArray& old);
// Reads the old file and writes the new one whole. Returns an empty text or
// what failed; a new file that is the old file (by name or through a link) and
// an old file not of the layout are refused.
QString importFile(Layout layout, const QString& oldPath, const QString& newPath,
                   const Settings& s);

} // namespace CueImport
