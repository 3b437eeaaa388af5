// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/recentfiles.h"

#include <algorithm>

// Keeps the recent-file list in memory, and loads it from and saves it to an ini section. Adding a
// name that is already listed moves it to the front with its new spelling, because the old entry
// is removed first.
void RecentFiles::AddToMRU(const QString& fileName, int mruMax) {
    items_.removeIf(
        [&](const QString& s) { return s.compare(fileName, Qt::CaseInsensitive) == 0; });
    if (mruMax > 0)
        while (items_.size() > mruMax)
            items_.removeLast();
    items_.prepend(fileName);
}

void RecentFiles::remove(int index) {
    if (index >= 0 && index < items_.size()) items_.removeAt(index);
}

void RecentFiles::LoadMRUFromIni(const IniFile& ini, const QString& section) {
    items_.clear();
    // However many the file claims: no list holds more than MaxItems.
    const int count = std::min(ini.readInteger(section, QStringLiteral("Count"), 0), MaxItems);
    // A negative Count runs no pass and leaves the list empty.
    for (int i = 0; i < count; ++i) {
        const QString item = ini.readString(section, "Item" + QString::number(i), QString());
        if (!item.isEmpty()) items_ << item;
    }
}

void RecentFiles::SaveMRUToIni(IniFile& ini, const QString& section) const {
    // Without the erase, Item keys of a longer earlier list would stay behind.
    ini.eraseSection(section);
    ini.writeInteger(section, QStringLiteral("Count"), int(items_.size()));
    for (int i = 0; i < items_.size(); ++i)
        ini.writeString(section, "Item" + QString::number(i), items_[i]);
}

QString RecentFiles::caption(int index, const QString& path) {
    QString p = path;
    p.replace('&', QStringLiteral("&&"));
    // Index 9 gives "A", index 15 gives "10".
    return QString::number(index + 1, 16).toUpper() + " - " + p;
}
