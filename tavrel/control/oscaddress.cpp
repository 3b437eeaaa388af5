// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/oscaddress.h"

#include "common/writelog.h"
#include "tavrel/control/oscpattern.h"
#include "tavrel/control/remotetarget.h"

#include <QList>
#include <cmath>

namespace {

using Kind = OscCommand::Kind;

// Turns the address pattern of an incoming OSC message into commands and carries them out on a
// RemoteTarget. oscCommandsFor matches the pattern against a fixed table and then against cue
// addresses with a written number. runOscCommand makes sure a show is open, drops button releases,
// finds the row of the cue and calls the target. Cue numbers count from 1 and rows from 0, so
// cueRow subtracts 1 and onCue adds it back for its texts. No state is kept here: what happened
// goes back to the caller as an OscOutcome.
struct Method {
    // A full address in Fixed, but in CueVerbs only the last part without its "/", which
    // cueMethods adds before matching.
    const char* address;
    Kind kind;
};

// The methods at fixed addresses, in the order a pattern that names several
// carries them out.
constexpr Method Fixed[] = {
    {"/tavrel/go", Kind::Go},
    {"/tavrel/cue/start", Kind::Start},
    {"/tavrel/cue/stop", Kind::Stop},
    {"/tavrel/cue/pause", Kind::Pause},
    {"/tavrel/cue/resume", Kind::Resume},
    {"/tavrel/cue/fade", Kind::Fade},
    {"/tavrel/cue/load", Kind::Load},
    {"/tavrel/stopall", Kind::StopAll},
    {"/tavrel/pause", Kind::PauseAll},
    {"/tavrel/resume", Kind::ResumeAll},
    {"/tavrel/fadeall", Kind::FadeAll},
    {"/tavrel/select/next", Kind::SelectNext},
    {"/tavrel/select/previous", Kind::SelectPrevious},
    {"/tavrel/state", Kind::State},
    {"/tavrel/ping", Kind::Ping},
    {"/tavrel/subscribe", Kind::Subscribe},
    {"/tavrel/unsubscribe", Kind::Unsubscribe},
};

// The verbs of "/tavrel/cue/{number}/...".
constexpr Method CueVerbs[] = {
    {"start", Kind::Start},   {"stop", Kind::Stop}, {"pause", Kind::Pause},
    {"resume", Kind::Resume}, {"fade", Kind::Fade}, {"load", Kind::Load},
};

// "/tavrel/cue/5/start" and patterns of it whose number is written out.
void cueMethods(QByteArrayView pattern, std::vector<OscCommand>& out) {
    // "/tavrel/cue/5/start" splits into "", "tavrel", "cue", "5" and "start": five parts, the
    // first empty because of the leading "/".
    const QList<QByteArray> parts = pattern.toByteArray().split('/');
    if (parts.size() != 5 || !parts[0].isEmpty()) return;
    const QByteArray& number = parts[3];
    // At most six digits, so toInt below cannot overflow.
    if (number.isEmpty() || number.size() > 6) return;
    for (char c : number)
        if (c < '0' || c > '9') return;
    if (!oscPatternMatches("/" + parts[1] + "/" + parts[2], "/tavrel/cue")) return;
    // The verb may be a pattern too: "st*" names both start and stop, which are added in table
    // order.
    for (const Method& v : CueVerbs)
        if (oscPatternMatches("/" + parts[4], QByteArray("/") + v.address)) {
            // Leading zeros are dropped, so "005" gives cue 5 and replies name
            // "/tavrel/cue/5/start".
            const int cue = number.toInt();
            out.push_back(
                {v.kind, "/tavrel/cue/" + QByteArray::number(cue) + "/" + v.address, cue});
        }
}

// A command whose address says everything, with one number 0: the release
// of a control surface's button, which sends 1 when pressed and 0 when let go.
bool releaseOnly(const OscCommand& c, const std::vector<OscArgument>& args) {
    // Relies on Start to Load standing together in the enum. For "/tavrel/cue/start" with the
    // argument 0, the 0 is a cue number, so it must reach cueRow and be refused there instead of
    // passing as a release.
    const bool cueFromArgument = c.cue == 0 && c.kind >= Kind::Start && c.kind <= Kind::Load;
    if (cueFromArgument || args.size() != 1) return false;
    const char type = args[0].type;
    return (type == 'i' || type == 'h' || type == 'f' || type == 'd' || type == 'F') &&
           args[0].number == 0;
}

bool validRow(const RemoteTarget& t, int row) {
    return row >= 0 && row < t.rowCount();
}

// The cue a command names (in its address or as its first argument), as a
// row; a refusal when there is none or it is not in the show.
std::optional<int> cueRow(const RemoteTarget& t, const OscCommand& c,
                          const std::vector<OscArgument>& args, OscOutcome& why) {
    std::optional<int> n;
    // A number in the address wins; the arguments are then not looked at for a cue.
    if (c.cue > 0)
        n = c.cue;
    else if (!args.empty())
        n = oscCueNumber(args[0]);
    if (!n) {
        why = OscOutcome::refused(args.empty() ? QStringLiteral("no cue number given")
                                               : QStringLiteral("the cue number is not a "
                                                                "whole number"));
        return std::nullopt;
    }
    // With 10 cues the rows are 0 to 9, so cue 10 passes as row 9 and cue 11 is refused.
    if (!validRow(t, *n - 1)) {
        why = OscOutcome::refused(QStringLiteral("there is no cue %1").arg(*n));
        return std::nullopt;
    }
    return *n - 1;
}

// Paused cues count as playing here, since the target lists them too, with their paused flag set.
bool isPlaying(const RemoteTarget& t, int row) {
    for (const RemotePlaying& p : t.playingCues())
        if (p.row == row) return true;
    return false;
}

OscOutcome fire(RemoteTarget& t, std::optional<int> row, const QString& source) {
    // Asked before anything else, so a GO held back by the protection leaves the selection as it
    // was.
    if (!t.goAllowed(source)) return OscOutcome::ignored(QStringLiteral("GO protection"));
    // Without a row this is a plain GO, which plays whatever is selected.
    if (row) {
        t.selectRow(*row);
        // Preparing it may have waited, and another command moved the
        // selection meanwhile: this cue or nothing.
        if (t.selectedRow() != *row)
            return OscOutcome::ignored(QStringLiteral("another cue was selected meanwhile"));
    }
    t.pressPlayFrom(source);
    return OscOutcome::done();
}

OscOutcome select(RemoteTarget& t, int row, const char* atEdge) {
    // Stepping past either end is ignored, not refused: the command was right but had nowhere to
    // go.
    if (!validRow(t, row)) return OscOutcome::ignored(QString::fromLatin1(atEdge));
    t.selectRow(row);
    return OscOutcome::done();
}

OscOutcome onCue(RemoteTarget& t, Kind kind, int row) {
    const int n = row + 1;
    switch (kind) {
    case Kind::Stop: {
        // Read before stopRow, because afterwards it could not tell whether there was anything to
        // stop. stopRow is called in either case.
        const bool playing = isPlaying(t, row);
        t.stopRow(row);
        return playing ? OscOutcome::done()
                       : OscOutcome::ignored(QStringLiteral("cue %1 is not playing").arg(n));
    }
    case Kind::Pause:
        return t.pauseCue(row)
                   ? OscOutcome::done()
                   : OscOutcome::ignored(QStringLiteral("cue %1 is not playing").arg(n));
    case Kind::Resume:
        return t.resumeCue(row)
                   ? OscOutcome::done()
                   : OscOutcome::ignored(QStringLiteral("cue %1 is not paused").arg(n));
    case Kind::Fade:
        return t.fadeCue(row) ? OscOutcome::done()
                              : OscOutcome::ignored(QStringLiteral("cue %1 is not playing").arg(n));
    default: // Load
        // Load only moves the selection, so it does not ask for GO protection as fire does.
        t.selectRow(row);
        return OscOutcome::done();
    }
}

} // namespace

std::vector<OscCommand> oscCommandsFor(QByteArrayView pattern) {
    std::vector<OscCommand> out;
    // Cue 0 marks an address without a number. A pattern that matches nothing leaves the list
    // empty.
    for (const Method& m : Fixed)
        if (oscPatternMatches(pattern, m.address)) out.push_back({m.kind, m.address, 0});
    cueMethods(pattern, out);
    return out;
}

bool oscAddressedToUs(QByteArrayView pattern) {
    // The search starts at 1 to skip the leading "/": "/tavrel/go" has its next "/" at 7, and the
    // first 7 characters are "/tavrel".
    const qsizetype end = pattern.indexOf('/', 1);
    return oscPatternMatches(end < 0 ? pattern : pattern.first(end), "/tavrel");
}

std::optional<int> oscCueNumber(const OscArgument& a) {
    if (a.type == 's' || a.type == 'S') {
        bool ok = false;
        const QString t = a.text.trimmed();
        const double d = t.toDouble(&ok);
        // The text goes through a double, so " 5 " and "5.0" both give 5, while "1e3" is turned
        // away for its exponent. The call below comes back with type 'd' and so cannot recurse
        // again.
        if (!ok || t.contains('e', Qt::CaseInsensitive)) return std::nullopt;
        return oscCueNumber(OscArgument{'d', d, {}});
    }
    if (a.type != 'i' && a.type != 'h' && a.type != 'f' && a.type != 'd') return std::nullopt;
    // The finite check and the upper limit come before the conversion, as a double outside the
    // range of int must not be cast. 2.5 fails the floor comparison, 0 the lower limit.
    if (!std::isfinite(a.number) || a.number != std::floor(a.number) || a.number < 1 ||
        a.number > 1e6)
        return std::nullopt;
    return int(a.number);
}

QString OscOutcome::resultText() const {
    switch (result) {
    case Result::Done:
        return QStringLiteral("done");
    case Result::Ignored:
        return QStringLiteral("ignored");
    default:
        return QStringLiteral("refused");
    }
}

OscOutcome runOscCommand(RemoteTarget& t, const OscCommand& c, const std::vector<OscArgument>& args,
                         const QString& source) {
    if (!t.showLoaded()) return OscOutcome::refused(QStringLiteral("no show is open"));
    // Must come before the switch: a surface button sends 1 and then 0, and without this its
    // release would fire a second GO.
    if (releaseOnly(c, args)) return OscOutcome::ignored(QStringLiteral("a value of 0"));
    OscOutcome why;
    switch (c.kind) {
    case Kind::Go:
        return fire(t, std::nullopt, source);
    case Kind::Start:
        if (const auto row = cueRow(t, c, args, why)) return fire(t, row, source);
        return why;
    case Kind::Stop:
    case Kind::Pause:
    case Kind::Resume:
    case Kind::Fade:
    case Kind::Load:
        if (const auto row = cueRow(t, c, args, why)) return onCue(t, c.kind, *row);
        return why;
    // The four commands on all cues get no result from the target, so they report done even when
    // nothing was playing.
    case Kind::StopAll:
        t.stopAll();
        break;
    case Kind::PauseAll:
        t.pause();
        break;
    case Kind::ResumeAll:
        t.resume();
        break;
    case Kind::FadeAll:
        t.fadeAll();
        break;
    case Kind::SelectNext:
        return select(t, t.selectedRow() + 1, "the last cue is selected");
    case Kind::SelectPrevious:
        return select(t, t.selectedRow() - 1, "the first cue is selected");
    // State, Ping, Subscribe and Unsubscribe end here, as they need more than the show to be
    // answered.
    default:
        return OscOutcome::refused(QStringLiteral("not a command on the show"));
    }
    return OscOutcome::done();
}
