// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/inifile.h"

#include <QStringList>

// The recently opened cue files, newest first, no two equal without regard to
// case. It holds up to MRUMax + 1 names: the limit is applied before the new
// name goes in front.
class RecentFiles {
public:
    // The longest list (MRUMax is at most 100).
    static constexpr int MaxItems = 100;
    const QStringList& items() const { return items_; }

    void AddToMRU(const QString& fileName, int mruMax);
    void remove(int index);

    // "Count" and "Item0".."ItemN-1"; empty items are skipped on loading; saving
    // erases the section and writes it anew.
    void LoadMRUFromIni(const IniFile& ini, const QString& section);
    void SaveMRUToIni(IniFile& ini, const QString& section) const;

    // The menu caption of entry `index`: its 1-based position in upper-case
    // hexadecimal, " - ", the path with every "&" doubled.
    static QString caption(int index, const QString& path);

private:
    QStringList items_;
};
