// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The fields of one CSV line: quoted fields with their quotes doubled, bare
// fields without quotes; nothing when the line breaks those rules.
inline std::optional<QStringList> readCsvLine(const QString& line) {
    QStringList fields;
    qsizetype i = 0;
    for (;;) {
        QString value;
        if (i < line.size() && line[i] == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) return std::nullopt;
                if (line[i] != '"') {
                    value += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    value += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            for (; i < line.size() && line[i] != ','; ++i) {
                if (line[i] == '"') return std::nullopt;
                value += line[i];
            }
        }
        fields << value;
        if (i == line.size()) return fields;
        if (line[i] != ',') return std::nullopt;
        ++i;
    }
}
