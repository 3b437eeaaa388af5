// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/cuelistrow.h"

#include "common/numeric.h"

using namespace TypeColours;

namespace {

// Decides what one row of the cue list shows: number, text, colour, and either a trigger label or
// a mark. cueListRow() builds the row and asks markFor() for a picture only when the cue has no
// trigger key, so label and mark exclude each other. The marks form a priority list in which the
// first match wins, so an XFade cue shows that mark whatever else is set. The two type colour
// functions share colourFor() and differ in how they treat numbers it does not know.
StateMark markFor(const CueRecord& r, bool buildStatic) {
    const QString type = r.CueType;
    if (r.XFade == QLatin1String("1")) return StateMark::Xfaderow;
    if (r.File == QLatin1String("0") || r.Action == QLatin1String("5"))
        return buildStatic ? StateMark::Nogdelay : StateMark::Gdelay;
    if (r.AutoPlay == QLatin1String("1"))
        return buildStatic ? StateMark::Nogauto : StateMark::Gauto;
    if (r.Advance == QLatin1String("2")) return StateMark::Image2;
    if (r.TimeTrigger) return StateMark::Gadvance;
    // The type is compared as text, so "10" would count as not greater than "2".
    const bool videoish = type.compare(QLatin1String("2")) > 0;
    if ((r.Advance == QLatin1String("5") || r.Advance == QLatin1String("11")) && videoish)
        return StateMark::Gvload;
    // Advance "11" on a type up to "2" passes neither this test nor the one above, so it ends as
    // None.
    if (r.Advance == QLatin1String("5") && !videoish) return StateMark::Timed;
    return StateMark::None;
}

std::optional<TColor> colourFor(int type, const QString& file) {
    switch (type) {
    case 0:
        return SkyBlue;
    case 1:
        return BackgroundBlue;
    case 2:
        return file == QLatin1String("0") ? IndependentWaitOrange : Blue;
    case 4:
        return Purple;
    case 5:
        return SlaveVideoViolet;
    case 6:
        return MidiYellow;
    case 7:
        return LightingGold;
    case 8:
        return NetworkVideoPink;
    case 9:
        return Aqua;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<TColor> loadTypeColour(const QString& cueType, const QString& file) {
    const auto type = ParseInt(cueType);
    // The number must be in its plain form: "02" parses to 2 at best, differs from "2", and gets
    // no colour.
    if (!type || cueType.trimmed() != QString::number(*type)) return std::nullopt;
    return colourFor(*type, file);
}

std::optional<TColor> restoredTypeColour(const QString& cueType, const QString& file) {
    const auto type = ParseInt(cueType);
    if (!type) return std::nullopt;
    if (*type == 3) return Purple;
    return colourFor(*type, file).value_or(Blue);
}

CueListRow cueListRow(int row, const CueRecord& r, bool buildStatic) {
    CueListRow out;
    out.number = QString::number(row + 1);
    out.description = r.Description;
    out.textColor = r.TextColor;
    // The first twelve keys are F1 to F12; from 13 the count restarts, so 13 gives "I1" and 15
    // gives "I3".
    if (r.TriggerKey >= 13)
        out.label = 'I' + QString::number(r.TriggerKey - 12);
    else if (r.TriggerKey >= 1)
        out.label = 'F' + QString::number(r.TriggerKey);
    else
        out.mark = markFor(r, buildStatic);
    out.typeColour = loadTypeColour(r.CueType, r.File);
    return out;
}
