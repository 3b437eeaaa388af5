// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The two exports of a show: a comma-separated table and a list of cue
// descriptions, both Windows-1252 text with CR LF line ends.
namespace CueExport {

QByteArray csvHeader();
// One row of the table (without its line end). A value that the table does
// not know (a type, advance or speaker code) is left out together with its
// separator. Description and File stand in double quotes with their quotes
// doubled, Card and Power too when they hold a comma or a quote; control
// characters become blanks, so every cue is one line.
QString csvLine(const CueRecord& r);
QByteArray csv(const std::vector<CueRecord>& records);

// "Next Track", then per cue its description, followed by "  --  " and its
// File unless the File is a cue number; control characters become blanks.
QByteArray descriptions(const std::vector<CueRecord>& records);
// Where the descriptions of a show go: its file name with ".txt" appended,
// beside it ("gala.cue" -> "gala.cue.txt").
QString descriptionsPath(const QString& cuePath);
// The CSV file offered for a show: its name up to the first "." + ".csv".
QString csvPath(const QString& cuePath);

} // namespace CueExport
