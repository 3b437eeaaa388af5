// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/timecode/timecodecue.h"

#include <QStringList>

namespace timecode {

// Reads a cue's words into a run to start or a stop, or gives an error for the operator. Each word
// is tried as an output name, then a rate, then a start label; a second rate or label matches
// nothing and is refused. The label becomes a frame after the loop, since the rate that decides it
// may come later in the text.
TimecodeCueResult parseTimecodeCue(const QString& text) {
    const QStringList words = text.trimmed().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() == 1 && words.front() == QLatin1String("stop"))
        return {TimecodeCue{true, {}}, {}};
    TimecodeCue cue;
    bool ltc = false, mtc = false, rated = false;
    std::optional<Label> start;
    for (const QString& w : words) {
        const std::string word = w.toStdString();
        if (w == QLatin1String("ltc"))
            ltc = true;
        else if (w == QLatin1String("mtc"))
            mtc = true;
        else if (auto r = parseRate(word); r && !rated) {
            cue.run.rate = *r;
            rated = true;
        } else if (auto l = parseLabel(word); l && !start)
            start = l;
        else
            return {std::nullopt,
                    QStringLiteral("\"%1\" is not a timecode word (ltc, mtc, a rate of "
                                   "24, 25, 29.97df or 30, a start hh:mm:ss:ff).")
                        .arg(w)};
    }
    // Naming neither or both gives both; naming one turns the other off.
    cue.run.ltc = ltc || !mtc;
    cue.run.mtc = mtc || !ltc;
    const auto frame = toFrame(start.value_or(Label{}), cue.run.rate);
    // 00:00:00:00 exists at each rate, so a failure here means that start holds a label.
    if (!frame)
        return {std::nullopt, QStringLiteral("%1 is not a frame at %2 fps.")
                                  .arg(QString::fromStdString(format(*start, cue.run.rate)),
                                       QString::fromStdString(rateName(cue.run.rate)))};
    cue.run.start = *frame;
    return {cue, {}};
}

} // namespace timecode
