// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArrayView>

// OSC 1.0 address pattern matching: whether the address `pattern` of a
// message that arrived names `address`. Within one part between "/": "?" any
// one character, "*" any run of characters, "[abc]", "[a-z]" and "[!a-z]"
// one character of (or not of) the set, "{one,two}" one of the words; the
// parts themselves must match one to one. Work grows with the product of the
// two lengths at most, so no pattern can take long.
bool oscPatternMatches(QByteArrayView pattern, QByteArrayView address);
// Whether the text holds any of the pattern characters.
bool isOscPattern(QByteArrayView text);
