// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"

#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

// One cue of a show: a 416-byte little-endian record of the cue file. Record i
// is cue number i + 1 and row i of the cue list.
//
// A record that was read keeps the bytes it was read from (`image`): writing it
// back rewrites only the fields whose value changed, so pad bytes, reserved
// bytes and the slack after short strings survive unchanged. New records start
// from zeros.
struct CueRecord {
    static constexpr int Size = 416;
    using Bytes = std::array<std::uint8_t, Size>;

    QString Description; // short string[120]
    QString File;        // short string[120], as the operator chose it
    qint32 LevelR = 0;
    qint32 LevelL = 0;
    qint32 Level2R = 0;
    qint32 Level2L = 0;
    qint32 FadeIn = 0;
    QString Loop; // short string[3]
    qint32 FadeTime = 0;
    qint32 Eq1 = 0, Eq2 = 0, Eq3 = 0, Eq4 = 0, Eq5 = 0;
    qint32 Reverb1 = 0;
    qint32 Reverb2 = 0;
    QString CueType;  // short string[2]
    QString Advance;  // short string[2]
    QString AutoPlay; // short string[1]
    TColor TextColor = 0;
    TColor BgndColor = 0;
    QString Power; // short string[10]
    qint32 Speakers = 0;
    qint32 TriggerKey = 0;
    qint32 MasterVolume = 0;
    QString Card;   // short string[1]
    QString Action; // short string[1]
    QString Stereo; // short string[1]
    QString XFade;  // short string[1]
    qint32 NetPorts = 0;
    qint32 FadeOut = 0;
    qint16 VideoX = 0, VideoY = 0, VideoW = 0, VideoH = 0;
    bool TimeTrigger = false;
    qint32 TimeRefCue = 0;
    float TimeOffset = 0;
    double StartTime = 0;
    double StopTime = 0;

    Bytes image{}; // the bytes this record was read from; zeros for a new one

    static CueRecord fromBytes(std::span<const std::uint8_t, Size> bytes);
    Bytes toBytes() const;
};

// The record layout as a table, in record order: the reader, the writer and
// the dump all walk it.
struct CueField {
    using Member = std::variant<QString CueRecord::*, qint32 CueRecord::*, TColor CueRecord::*,
                                qint16 CueRecord::*, bool CueRecord::*, float CueRecord::*,
                                double CueRecord::*>;
    const char* name;
    int offset;
    int maxLength; // short strings: characters; other types: 0
    Member member;
};
const std::vector<CueField>& cueFields();

// The field's value as text: strings as they are, integers in decimal, booleans
// as 0/1, floating-point values in the general number format where that reads
// back to the same value, else the shortest text that does ("-0"); "INF",
// "-INF", and NaN as "NaN(0x" + its bits in hexadecimal + ")". setFieldText()
// reads every one back to the same bits.
QString fieldText(const CueRecord& r, const CueField& f);

// Sets the field from text as fieldText() writes it; false (and the record
// unchanged) when the text is no value of the field's type.
bool setFieldText(CueRecord& r, const CueField& f, const QString& text);
const CueField* findCueField(const QString& name);
