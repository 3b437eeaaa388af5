// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

// One typed argument of an outgoing OSC message.
struct OscValue {
    char type = 'N'; // i h f d s T F N I
    qint64 integer = 0;
    double real = 0;
    QByteArray text; // UTF-8, for 's'
    bool operator==(const OscValue&) const = default;
};

// One outgoing OSC message.
struct OscOutMessage {
    QByteArray address;
    std::vector<OscValue> args;
    bool operator==(const OscOutMessage&) const = default;
};

// The typed form of an OSC cue's text: a full address, a type tag word and
// the arguments, several messages separated by ";":
//
//   /ch/01/mix/fader ,f 0.75
//   /ch/01/mix/on ,i 1; /ch/01/config/name ,s "Lead vocal"
//
// Types: i (32-bit integer), h (64-bit integer), f (float), d (double),
// s (a word, or a quoted string with \" and \\), T, F, N and I (true, false,
// nil and impulse: no argument word). A text is in this form only when the
// word after its first one begins with ","; every other text keeps the plain
// form (the first part of the path as the address, the rest as one string).
class OscCueText {
public:
    static constexpr int MaxMessages = 32;

    struct Parsed {
        std::vector<OscOutMessage> messages;
        QString error; // what is wrong, for the operator; empty when it is right
        bool ok() const { return error.isEmpty(); }
    };

    static bool isTyped(const QString& text);
    static Parsed parse(const QString& text);
    // One message as it is, several as one bundle to be carried out at once.
    static QByteArray packet(const std::vector<OscOutMessage>& messages);
    // A message as text, as oscdump shows it ("/a/b fi 0.500000 3"), for logs.
    static QString describe(const OscOutMessage& message);
};
