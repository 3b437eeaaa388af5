// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/listfont.h"

#include "common/numeric.h"

#include <QStringList>

// Turns the settings text into font fields and back; applied works on a copy, so this font is
// unchanged.
ListFont ListFont::applied(const QString& setting) const {
    ListFont f = *this;
    const QStringList parts = setting.split(',');
    // Missing trailing parts read as empty, so a short setting is accepted.
    auto part = [&](int i) { return i < parts.size() ? parts[i].trimmed() : QString(); };
    if (!part(0).isEmpty()) f.name = part(0);
    if (const auto v = ParseInt(part(1))) f.charset = *v;
    if (const auto v = ParseInt(part(2))) f.colour = TColor(*v);
    if (const auto v = ParseInt(part(3)); v && *v >= 4 && *v <= 96) f.size = *v;
    if (const auto v = ParseInt(part(4)); v && *v >= 0 && *v <= 15) f.style = *v;
    return f;
}

QString ListFont::setting() const {
    // The signed cast writes the default colour 0xFF000008 as -16777208, which applied converts
    // back.
    return name + ',' + QString::number(charset) + ',' + QString::number(qint32(colour)) + ',' +
           QString::number(size) + ',' + QString::number(style);
}
