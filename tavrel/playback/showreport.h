// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDateTime>
#include <QString>
#include <vector>

// The show report ("black box"): one line per cue fired, from any source,
// appended to a text file beside the log and flushed at once, so that a
// crash keeps every line written before it. Fields are separated by tabs:
//   wall time (ISO, ms), source, cue number, description, role,
//   delay_ms, clock_ms, period_ms
// delay_ms: from the GO command to the first sounding frame of the cue,
// counted in the card's frames (whole periods the command waited, plus the
// period the card holds before a rendered period sounds); clock_ms: the same
// by the engine's steady clock at the start of the period that carried the
// first frame; period_ms: the card's period. The three are empty for cues
// that do not sound (wait, control, device and video cues).
struct GoRecord {
    QDateTime wall;
    QString source; // "play key", "Play button", "F key", "MIDI", "OSC", "advance" ...
    int cue = 0;    // 1-based
    QString description;
    QString role; // "Normal", "Background", "Independent", "control", "wait", ...
    double delayMs = -1, clockMs = -1, periodMs = -1;
};

class ShowReportWriter {
public:
    static inline const QString FileName = QStringLiteral("ShowReport.txt");
    explicit ShowReportWriter(QString path = FileName) : path_(std::move(path)) {}
    const QString& path() const { return path_; }
    // Appends one line and flushes it; false (once logged) when the file
    // cannot be written.
    bool append(const GoRecord& r);

private:
    QString path_;
    bool warned_ = false;
};

// The lines of a report; lines that are not report lines are skipped and
// counted in *skipped.
std::vector<GoRecord> readShowReport(const QString& path, int* skipped = nullptr);
// CSV with a header line, fields quoted where they need it.
QString showReportCsv(const std::vector<GoRecord>& records);
// The report line of a record, and back.
QString showReportLine(const GoRecord& r);
bool parseShowReportLine(const QString& line, GoRecord* r);
