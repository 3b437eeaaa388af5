// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <stdexcept>

// The strict conversions of command arguments. Leading blanks are allowed,
// then an optional sign and decimal digits, nothing else; anything else, or a
// value out of range, throws ConversionError("'abc' is not a valid integer
// value"), which reaches the player's error handler.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int StrToInt(const QString& text);
long long StrToInt64(const QString& text);
// A decimal number with "." as separator ("0.3", "-1.5", "2"); throws
// ConversionError("'x' is not a valid floating point value").
double StrToFloat(const QString& text);

// Removes leading and trailing blanks and control characters.
QString TrimBlanks(const QString& text);
