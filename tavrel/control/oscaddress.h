// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class RemoteTarget;

// One argument of a message that arrived: its type, its number (i, h, f, d,
// T as 1, F as 0) and its text (s and S).
struct OscArgument {
    char type = 0;
    double number = 0;
    QString text;
};

// A method of the address space under "/tavrel", named by the address
// pattern of a message that arrived.
struct OscCommand {
    enum class Kind {
        Go,
        Start,
        Stop,
        Pause,
        Resume,
        Fade,
        Load,
        StopAll,
        PauseAll,
        ResumeAll,
        FadeAll,
        SelectNext,
        SelectPrevious,
        State,
        Ping,
        Subscribe,
        Unsubscribe,
    };
    Kind kind = Kind::Go;
    QByteArray address; // the method's own address, as replies name it
    int cue = 0;        // the cue number written in the address; 0: from the argument
};

// Every method `pattern` names, in the order of the address table. A cue's
// number in the address ("/tavrel/cue/5/start") is written out, never a
// pattern, so one message acts on one cue.
std::vector<OscCommand> oscCommandsFor(QByteArrayView pattern);
// Whether the pattern's first part names "tavrel": a message for us, answered
// even when no method matches.
bool oscAddressedToUs(QByteArrayView pattern);
// A cue number from an argument: an integer, a float without a fraction, or
// a text of digits; nothing for anything else.
std::optional<int> oscCueNumber(const OscArgument& a);

// What a command really did, as the reply tells it.
struct OscOutcome {
    enum class Result { Done, Ignored, Refused };
    Result result = Result::Done;
    QString reason;
    static OscOutcome done() { return {}; }
    static OscOutcome ignored(QString why) { return {Result::Ignored, std::move(why)}; }
    static OscOutcome refused(QString why) { return {Result::Refused, std::move(why)}; }
    QString resultText() const;
};

// Carries out a command that acts on the show (everything but State, Ping,
// Subscribe and Unsubscribe) as the operator's controls would. GO
// protection applies to Go and Start; `source` names the sender for the show
// report.
OscOutcome runOscCommand(RemoteTarget& target, const OscCommand& command,
                         const std::vector<OscArgument>& args, const QString& source);
