// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/playingcues.h"

#include "tavrel/show/contrast.h"

#include <algorithm>
#include <cmath>

// Turns the state of a running cue into the strings, bar fraction and colours a display needs.
// playingLine() builds a whole line with the help of elapsedText(), remainingText(), remaining()
// and progress(), while shownTimeCell() and playingColours() work on their own. Nothing here keeps
// state, so the calls may come in any order. A negative length means unknown and must be caught
// before formatting: remainingText(-1) would give "-0:00.0", as if the cue had ended.
double PlayingCue::remaining() const {
    if (length < 0) return -1;
    return std::max(0.0, length - elapsed);
}

// A length of 0 also gives -1, which avoids a division by zero; remaining() still answers 0 for
// it.
double PlayingCue::progress() const {
    if (length <= 0) return -1;
    return std::clamp(elapsed / length, 0.0, 1.0);
}

// Rounds down, so a second shows only once it is complete: 3725.9 gives "1:02:05".
QString elapsedText(double seconds) {
    const long long s = std::max(0LL, (long long)std::floor(seconds));
    if (s >= 3600) return QString::asprintf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

QString remainingText(double seconds) {
    // Rounded up: "-0:00.0" only at the very end. Tenths in the last ten
    // seconds, where the operator counts down to the end.
    if (seconds >= 10) {
        // The 1e-6 keeps floating-point noise from adding a second: 65.0000001 gives "-1:05", as
        // 64.2 does. Hours stay in the minutes, so 3600 gives "-60:00".
        const long long s = (long long)std::ceil(seconds - 1e-6);
        return QString::asprintf("-%lld:%02lld", s / 60, s % 60);
    }
    // Counts whole tenths: 7.21 becomes 73 and prints "-0:07.3"; 9.95 becomes 100 and prints
    // "-0:10.0".
    const long long t = std::max(0LL, (long long)std::ceil(seconds * 10 - 1e-6));
    return QString::asprintf("-0:%02lld.%lld", t / 10, t % 10);
}

QString shownTimeCell(const QString& text, bool countsDown, bool waitCell) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return text;
    // Digits alone mark a fade countdown. all_of is true for an empty text, so the return above
    // must come first.
    if (std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
        return QStringLiteral("F ") + t;
    if (countsDown && !waitCell && t.contains(':')) return QStringLiteral("-") + t;
    return text;
}

QString entryFileName(const QString& entry) {
    // lastIndexOf gives -1 for a missing separator, so a bare name is cut at 0 and stays whole.
    const qsizetype cut = std::max(entry.lastIndexOf('/'), entry.lastIndexOf('\\'));
    return entry.mid(cut + 1).trimmed();
}

PlayingLine playingLine(const PlayingCue& cue, const QString& description) {
    PlayingLine line;
    line.number = QString::number(cue.row + 1);
    line.description = description;
    switch (cue.kind) {
    case PlayingCue::Kind::Wait:
        line.description += QStringLiteral(" (wait)");
        break;
    case PlayingCue::Kind::Video:
        line.description += QStringLiteral(" (video)");
        break;
    case PlayingCue::Kind::Picture:
        line.description += QStringLiteral(" (picture)");
        break;
    case PlayingCue::Kind::Playlist:
        line.description +=
            cue.entry.isEmpty() ? QStringLiteral(" (playlist entry)") : " (" + cue.entry + ")";
        break;
    case PlayingCue::Kind::Lighting:
        line.description += QStringLiteral(" (waiting for Tavrel Lighting: done)");
        break;
    case PlayingCue::Kind::Failed:
        line.description += QStringLiteral(" (failed: ") + cue.reason + ')';
        return line; // no time, no bar
    case PlayingCue::Kind::Sound:
        break;
    }
    line.elapsed = elapsedText(cue.elapsed);
    if (cue.length >= 0) line.remaining = remainingText(cue.remaining());
    line.stateCode = cue.state;
    switch (cue.state) {
    case PlayingCue::State::Paused:
        line.state = QStringLiteral("PAUSED");
        break;
    case PlayingCue::State::Fading:
        line.state = QStringLiteral("FADING");
        break;
    case PlayingCue::State::Looping:
        line.state = QStringLiteral("LOOP");
        break;
    case PlayingCue::State::Playing:
        break;
    }
    line.progress = cue.progress();
    return line;
}

PlayingColours playingColours(ColourScheme scheme, const SchemeColours& system) {
    PlayingColours c;
    // $00BBGGRR: green, amber, red-orange, blue.
    std::array<TColor, 4> wanted{0x1E8C1E, 0x0070B0, 0x0040C8, 0xC06020};
    switch (scheme) {
    case ColourScheme::Light:
        c.background = system.face;
        c.text = system.windowText;
        c.track = 0xC8C8C8;
        break;
    case ColourScheme::Dark:
        c.background = system.shadow;
        c.text = system.windowText;
        c.track = 0x787878;
        break;
    case ColourScheme::Black:
        c.background = 0x000000;
        c.text = CueListColours::Cream;
        c.track = 0x404040;
        wanted = {0x00E000, 0x00B0FF, 0x3070FF, 0xFFA050};
        break;
    }
    // Must follow the switch, which sets the background used here. i is the PlayingCue::State
    // value, so wanted keeps that enum's order: Playing, Paused, Fading, Looping.
    for (size_t i = 0; i < wanted.size(); ++i)
        c.state[i] = readableText(wanted[i], {c.background});
    return c;
}
