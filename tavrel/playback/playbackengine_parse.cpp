// SPDX-License-Identifier: GPL-3.0-or-later
// ParseCue: the current cue from one row of the cue table.
#include "tavrel/playback/playbackengine.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "common/pathcase.h"
#include "common/remoteinput.h"
#include "common/writelog.h"
#include "tavrel/control/midicommand.h"

#include <cmath>

using namespace audio;

namespace {
// Columns that must hold whole numbers / decimal numbers for a cue to play.
constexpr int IntColumns[] = {Col::LevelL, Col::LevelR,   Col::Level2L, Col::Level2R,
                              Col::FadeIn, Col::FadeTime, Col::FadeOut};
constexpr int RealColumns[] = {Col::StartTime, Col::StopTime};

// Checks the cells before ParseCue uses them, so that a damaged row becomes a cue fault instead of
// playing with wrong numbers.
bool numericRow(const CueData& d, int row, bool controlCue) {
    for (int c : IntColumns)
        if (!ParseInt(d.at(row, c))) return false;
    for (int c : RealColumns) {
        bool ok = false;
        d.at(row, c).trimmed().toDouble(&ok);
        if (!ok) return false;
    }
    // A control cue names its target by a whole number.
    return !controlCue || ParseInt(d.at(row, Col::File)).has_value();
}
} // namespace

// Fills st, the working copy and the sliders from one table row. The steps depend on each other's
// order. Two of them return early, on a value that is not a number and on a "Wait for End" without
// a sounding target, and the fields below then keep the previous cue's values.
void PlaybackEngine::ParseCue(int Row) {
    if (!validRow(Row)) return;
    // 1.
    st.CueFault = false;
    st.VideoCue = false;
    st.ControlCue = false;
    st.CurType = cell(Row, Col::CueType).trimmed();
    // A remote peer may select a cue thousands of times a second.
    static LogBudget parseLog(50);
    parseLog.write("Parsing Cue " + QString::number(Row + 1) + ", Bkgd= " + st.CurType);
    const QString file = cell(Row, Col::File);
    // contains() below looks for a substring, so without the length test an empty type or "45"
    // would pass as a video type.
    const bool typeKnown = st.CurType.size() == 1; // a single digit
    // 2. Video cues are prepared by the video link.
    if (typeKnown && QStringLiteral("458").contains(st.CurType)) {
        st.VideoCue = true;
        st.VideoKind = st.CurType.toInt();
        if (links_.video && !links_.video->ParseDVD(Row)) st.CueFault = true;
    }
    // 3.
    if (typeKnown && QStringLiteral("679").contains(st.CurType)) {
        st.ControlCue = false;
        if (st.CurType == QLatin1String("6")) {
            const MidiParseResult m = ParseMidi(file, options.MidiChannel);
            // A bad MIDI command is not a cue fault: the row can still be selected and fired, and
            // fireDeviceCue then refuses to send it and moves on.
            st.MidiValid = m.message.has_value();
            if (m.message) {
                st.MidiSysex = m.message->sysex;
                if (st.MidiSysex.empty()) {
                    st.MidiStatus = m.message->status;
                    st.MidiData1 = m.message->data1;
                    if (m.message->data2) st.MidiData2 = *m.message->data2;
                }
            } else {
                ShowNotice(QStringLiteral("Midi Command problem"), m.error, DialogKind::Error);
            }
        }
    } else if (st.CurType == QString::number(timecode::TimecodeType)) {
        st.ControlCue = false;
        if (!parseTimecodeCue(Row)) st.CueFault = true;
    } else {
        // A file cell holding a number makes this a control cue, and the number is its target:
        // "12" acts on cue 12, which is row 11.
        st.ControlCue = IsNumeric(file);
    }
    if (!numericRow(data_, Row, st.ControlCue)) {
        LogAt(1, "Cue " + QString::number(Row + 1) + " holds a value that is not a number");
        st.CueFault = true;
        return;
    }
    // 4.
    if (!st.VideoCue) st.FadeMs = std::abs(cellInt(Row, Col::FadeTime)) * 100;
    // 6.
    st.LoopCue = cell(Row, Col::Loop) == QLatin1String("1");
    st.WaitForEnd = cell(Row, Col::Action).trimmed() == QLatin1String("5");
    // The sign of the fade time is a switch and its size is the length: -30 gives AutoFade and a
    // FadeMs of 3000.
    st.AutoFade = cellInt(Row, Col::FadeTime) < 0;
    st.AdvanceCode = cellInt(Row, Col::Advance);
    st.AutoPlayCue = cell(Row, Col::AutoPlay) == QLatin1String("1");
    // 7.
    const QString power = cell(Row, Col::Power);
    // The first character is the action and the next two are its argument: "A12" gives 'A' and
    // "12". An empty cell gives a null character.
    const PowerAction action{power.isEmpty() ? QChar() : power.at(0), power.mid(1, 2)};
    if (st.CurType == QLatin1String("0")) st.NormalPower = action;
    if (st.CurType == QLatin1String("1")) st.BackgroundPower = action;
    // An Independent cue clears the Normal power action, since fireSoundCue does not run one for
    // it but levelChange would. Types above 2 leave both actions as they were.
    if (st.CurType == QLatin1String("2")) st.NormalPower = PowerAction{};
    // 8.
    view_.setLoopIndicator(st.LoopCue);
    // 9.
    st.FadeInTime = cellInt(Row, Col::FadeIn);
    st.FadeOutTime = cellInt(Row, Col::FadeOut);
    st.StopTime = cellDouble(Row, Col::StopTime);
    st.StartTime = cellDouble(Row, Col::StartTime);
    // 15, 16 and the editor's copy (14) come first here: loading the file in
    // step 10 reads them.
    st.MonoMode = !cell(Row, Col::Stereo).isEmpty() && cell(Row, Col::Stereo) != "1";
    st.SpeakerMask = cellInt(Row, Col::Speakers);
    fillWorkingCopy(Row);
    // 5.
    showSliders(Row);
    // 10. Measure a file whose stop time is not known yet.
    const int type = ParseInt(st.CurType).value_or(3);
    // A row that is playing is left out, and so is one that still holds the Normal or Background
    // role, because measuring loads the file anew and would replace the source in use.
    if (st.StopTime == 0 && type < 3 && !st.ControlCue && !mixerPlaying(Row)) {
        const QString path = FindFileNoCase(file);
        if (!path.isEmpty() && !(st.NormalActive && st.NormalRow == Row) &&
            !(st.BackgroundActive && st.BackgroundRow == Row)) {
            channels_.SelRow = Row;
            resetPlaylist(Row);
            channels_.Quiet = true; // the load that follows reports what is wrong
            channels_.LoadBass(path);
            channels_.Quiet = false;
            if (rowAudio(Row).CueSource) {
                st.StopTime = fixfilelength(engine_, channels_.CurSource);
                data_.set(Row, Col::StopTime, QString::asprintf("%4.2f", st.StopTime));
                // The working copy was filled before the file was measured, so it needs the new
                // stop time as well.
                channels_.cue.StopTime = data_.at(Row, Col::StopTime);
            }
        }
    }
    // 11. "Wait for End" armed on a sounding target.
    if (st.ControlCue) {
        st.ControlTarget = cellInt(Row, Col::File) - 1;
        // The end is armed when the row is selected, without a GO. If the target is not sounding
        // there is nothing to wait for: the list moves on and the remaining steps are skipped.
        // CueListClicked notices this by the changed SelRow.
        if (st.WaitForEnd && !st.EditorOpen) {
            if (validRow(st.ControlTarget) && rowState(st.ControlTarget).CuePlaying &&
                rowAudio(st.ControlTarget).CueSource) {
                armEnd(st.ControlTarget);
            } else {
                BumpRow(true);
                return;
            }
        }
    }
    // 12.
    st.FadeInOn = st.FadeInTime >= 1;
    // 13.
    if (timeTriggered(Row)) {
        st.TimeOffset = cellDouble(Row, Col::TimeOffset);
        // Rounded to whole tenths, with halves going to the even number: 12.34 gives 123 and 2.25
        // gives 22.
        st.TimeOffsetTenths = int(RoundHalfEven(st.TimeOffset * 10));
        st.TimeRefRow = cellInt(Row, Col::TimeRefCue) - 1;
    } else {
        st.TimeOffset = 9999999;
    }
    // 14.
    view_.showCueInEditor(Row);
    // 17. The cue's card.
    const QString card = cell(Row, Col::Card).trimmed();
    // The table counts cards from 0 and engine_.device() from 1, hence the + 1 below. An empty or
    // unreadable cell means card 0.
    const int cardIndex = card.isEmpty() ? 0 : int(ParseInt(card).value_or(0));
    if (!st.VideoCue && type < 3 && cardIndex + 1 != engine_.device()) {
        const auto cards = engine_.devices();
        // A card number beyond the list has no name, so its number counted from 1 is used: 7 is
        // shown as "8".
        const QString name = cardIndex >= 0 && cardIndex < int(cards.size())
                                 ? QString::fromStdString(cards[size_t(cardIndex)].name)
                                 : QString::number(cardIndex + 1);
        channels_.SetSpeakers(cardIndex, name);
    }
    // 18.
    LogAt(2, "Cue parsed.");
}

bool PlaybackEngine::timeTriggered(int row) const {
    // Case and outer spaces do not matter. Apart from these three spellings, everything counts as
    // no, an empty cell included.
    const QString trig = cell(row, Col::TimeTrigger).trimmed().toLower();
    return trig == QLatin1String("true") || trig == QLatin1String("1") ||
           trig == QLatin1String("-1");
}

// The working copy that loading a sound cue reads (the editor shows it).
void PlaybackEngine::fillWorkingCopy(int Row) {
    // Several fields come from st and not from the table, so ParseCue has to set them first.
    // PanSlider is still the earlier value here; showSliders puts in the new one.
    CueSettings& c = channels_.cue;
    c.LevelL = cellInt(Row, Col::LevelL);
    c.LevelR = cellInt(Row, Col::LevelR);
    // Relies on the five equaliser columns following one another from Col::Eq1.
    for (int i = 0; i < 5; ++i)
        c.Eq[size_t(i)] = cellInt(Row, Col::Eq1 + i);
    c.Reverb1 = cellInt(Row, Col::Reverb1);
    c.Reverb2 = cellInt(Row, Col::Reverb2);
    c.StartTime = cell(Row, Col::StartTime);
    c.StopTime = cell(Row, Col::StopTime);
    c.CurType = st.CurType;
    c.SpeakerMask = st.SpeakerMask;
    c.MonoMode = st.MonoMode;
    c.AdvanceCode = st.AdvanceCode;
    c.PanSlider = st.PanSlider;
}

void PlaybackEngine::showSliders(int Row) {
    int left = 0, right = 0;
    float p = 0, v = 0;
    // A playing cue shows the levels it has now, read from the engine, which may differ from the
    // table during a fade. This also makes its source the current one.
    if (mixerPlaying(Row)) {
        channels_.CurSource = rowAudio(Row).CueSource;
        engine_.getAttribute(channels_.CurSource, Attribute::Pan, &p);
        engine_.getAttribute(channels_.CurSource, Attribute::Volume, &v);
        // Turns volume and pan back into two levels: the volume is the louder side, and the pan
        // lowers the other. Volume 0.75 with pan 0.25 gives left 50 and right 75; with pan -0.25
        // it gives left 75 and right 50.
        if (p > 0) {
            left = int(Trunc(double(v - p) * 100));
            right = int(Trunc(double(v) * 100));
        } else {
            left = int(Trunc(double(v) * 100));
            right = int(Trunc(double(v + p) * 100));
        }
    } else {
        left = cellInt(Row, Col::LevelL);
        right = cellInt(Row, Col::LevelR);
        CalcPanAndVolume(left, right, p, v);
    }
    // The slider counts in hundredths, so a pan of 0.25 becomes 25. fireSoundCue takes the cue's
    // balance from this value.
    st.PanSlider = int(RoundHalfEven(double(p) * 100));
    channels_.cue.PanSlider = st.PanSlider;
    view_.showLevels(left, right, st.PanSlider);
}
