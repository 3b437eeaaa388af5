// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/cuerecord.h"

#include <QHash>
#include <QString>
#include <vector>

// The pre-show check: every file a cue plays exists and a sound file decodes
// from its start to its stop time, every action cue and time-line cue names
// an existing cue that plays something, and every playlist entry exists.
// It only reads: the show and its files are not changed.
class ShowCheck {
public:
    struct Problem {
        int cue; // from 1
        QString text;
        QString line() const { return "Cue " + QString::number(cue) + ": " + text; }
    };

    // Relative file names resolve against `showFolder`, as loading does.
    explicit ShowCheck(const QString& showFolder) : folder_(showFolder) {}

    std::vector<Problem> run(const std::vector<CueRecord>& records);

private:
    struct Decoded {
        QString failure; // could not be opened or decoded
        double seconds = 0;
        QString cutShort; // the header promises more than the file holds
    };

    void checkReference(const std::vector<CueRecord>& records, int i);
    void checkTimeLine(const std::vector<CueRecord>& records, int i);
    void checkMedia(const CueRecord& r, int i);
    void checkPlaylist(const QString& path, int i);
    void checkDecodes(const CueRecord& r, const QString& path, int i);
    const Decoded& decode(const QString& path);
    void report(int i, const QString& text) { problems_.push_back({i + 1, text}); }

    QString folder_;
    QHash<QString, Decoded> decoded_; // each file is decoded once
    std::vector<Problem> problems_;
};
