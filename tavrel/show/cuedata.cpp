// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/cuedata.h"

#include "common/numeric.h"

namespace {

// Loading a show renders tens of thousands of small numbers; most are the same
// few values, so they share one text each.
const QString& smallNumber(qint32 v) {
    // Keeps the cue table as text and converts records into its rows. fillRow replaces a whole row
    // with what cueDataRow builds, while at and set work on single cells and check both indexes
    // first. The number helpers supply the texts for the numeric fields.
    static const auto table = [] {
        std::array<QString, 1101> t;
        // Entry 0 is "-100" and entry 1100 is "1000", hence the offset of 100 in the lookup.
        for (int i = 0; i < int(t.size()); ++i)
            t[size_t(i)] = QString::number(i - 100);
        return t;
    }();
    // Shared by the calls of one thread and overwritten by the next value outside the table, so
    // the result must be copied before another call, as the assignments in cueDataRow do.
    static thread_local QString other;
    if (v >= -100 && v <= 1000) return table[size_t(v + 100)];
    other = QString::number(v);
    return other;
}

QString general(double v) {
    return FormatGeneral(v).value_or(QStringLiteral("0"));
}

} // namespace

const QString& CueData::at(int row, int col) const {
    // Static, because the caller gets a reference that must outlive this call.
    static const QString empty;
    if (row < 0 || row >= rowCount() || col < 0 || col >= Col::Count) return empty;
    return rows_[size_t(row)][size_t(col)];
}

void CueData::set(int row, int col, const QString& text) {
    // A write outside the table is dropped silently.
    if (row < 0 || row >= rowCount() || col < 0 || col >= Col::Count) return;
    rows_[size_t(row)][size_t(col)] = text;
}

// The whole row is replaced, so texts set earlier in columns 0..2 become empty again.
void CueData::fillRow(int row, const CueRecord& r) {
    if (row >= 0 && row < rowCount()) rows_[size_t(row)] = cueDataRow(r);
}

CueData::Row cueDataRow(const CueRecord& r) {
    CueData::Row d;
    d[Col::File] = r.File;
    d[Col::LevelL] = smallNumber(r.LevelL);
    d[Col::LevelR] = smallNumber(r.LevelR);
    d[Col::Level2L] = smallNumber(r.Level2L);
    d[Col::Level2R] = smallNumber(r.Level2R);
    d[Col::FadeIn] = smallNumber(r.FadeIn);
    d[Col::Loop] = r.Loop;
    d[Col::Eq1] = smallNumber(r.Eq1);
    d[Col::Eq2] = smallNumber(r.Eq2);
    d[Col::Eq3] = smallNumber(r.Eq3);
    d[Col::Eq4] = smallNumber(r.Eq4);
    d[Col::Eq5] = smallNumber(r.Eq5);
    d[Col::Reverb1] = smallNumber(r.Reverb1);
    d[Col::Reverb2] = smallNumber(r.Reverb2);
    d[Col::FadeTime] = smallNumber(r.FadeTime);
    // CueType and Power lose their surrounding spaces; the other text fields are taken as the
    // record has them.
    d[Col::CueType] = r.CueType.trimmed();
    d[Col::Advance] = r.Advance;
    d[Col::AutoPlay] = r.AutoPlay;
    // Colours are rendered as signed numbers, so one with the top bit set gets a minus sign.
    d[Col::TextColor] = smallNumber(qint32(r.TextColor));
    d[Col::BgndColor] = smallNumber(qint32(r.BgndColor));
    d[Col::Power] = r.Power.trimmed();
    d[Col::Speakers] = smallNumber(r.Speakers);
    d[Col::TriggerKey] = smallNumber(r.TriggerKey);
    d[Col::Card] = r.Card;
    d[Col::Action] = r.Action;
    d[Col::Stereo] = r.Stereo;
    d[Col::XFade] = r.XFade;
    d[Col::NetPorts] = smallNumber(r.NetPorts);
    d[Col::FadeOut] = smallNumber(r.FadeOut);
    d[Col::VideoX] = smallNumber(r.VideoX);
    d[Col::VideoY] = smallNumber(r.VideoY);
    d[Col::VideoW] = smallNumber(r.VideoW);
    d[Col::VideoH] = smallNumber(r.VideoH);
    // True is written as -1, not 1.
    d[Col::TimeTrigger] = r.TimeTrigger ? QStringLiteral("-1") : QStringLiteral("0");
    d[Col::TimeRefCue] = smallNumber(r.TimeRefCue);
    // A single holds about seven significant digits; see fieldText().
    d[Col::TimeOffset] = FormatGeneral(r.TimeOffset, 7).value_or(QStringLiteral("0"));
    d[Col::StartTime] = general(r.StartTime);
    d[Col::StopTime] = general(r.StopTime);
    return d;
}
