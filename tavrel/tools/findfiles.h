// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>

// Adds to `files` the full path of every file in `startDir` whose name
// matches `fileMask` (wildcards, without regard to case; hidden files
// included, folders excluded), in name order, then searches each subfolder of
// `startDir` in name order the same way, depth first. Subfolders whose names
// begin with "." and links to folders are not searched.
// With exactCase, names match only in their own case.
void FindFiles(QStringList& files, const QString& startDir, const QString& fileMask,
               bool exactCase = false);
