// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/levelcontrols.h"

#include "common/dialogs.h"
#include "common/numeric.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/cuefile.h"

#include <algorithm>

using namespace audio;

LevelControls::LevelControls(PlaybackEngine& playback, ChannelSetup& channels, AudioEngine& engine,
                             CueData& data)
    : playback_(playback), channels_(channels), engine_(engine), data_(data) {}

SliderValues LevelControls::RxSlider1Change(int left, int right, bool linked) {
    return NewVol(left, linked ? left : right);
}

// The slider that moved comes first here, so the arguments are in the opposite order to
// RxSlider1Change; NewVol still takes left before right.
SliderValues LevelControls::RxSlider2Change(int right, int left, bool linked) {
    return NewVol(linked ? right : left, right);
}

SliderValues LevelControls::NewVol(int left, int right) {
    left = std::clamp(left, 0, 100);
    right = std::clamp(right, 0, 100);
    float pan = 0, volume = 0;
    CalcPanAndVolume(left, right, pan, volume);
    // Halves go to the even neighbour: a pan of 0.125 gives 12.5 and shows as 12.
    const int panSlider = int(RoundHalfEven(double(pan) * 100));
    // With no current source the sound is left out, but the pan slider and the selected row's
    // balance below are still updated.
    if (const Handle src = channels_.CurSource) {
        engine_.setAttribute(src, Attribute::Volume, volume);
        engine_.setAttribute(src, Attribute::Pan, pan);
    }
    // The engine state and the channel setup each hold a pan slider value; both are written
    // together so that they agree.
    playback_.st.PanSlider = channels_.cue.PanSlider = panSlider;
    const int row = playback_.st.SelRow;
    if (row >= 0 && row < playback_.rowCount()) playback_.rowAudio(row).CueBalance.store(panSlider);
    return {left, right, panSlider};
}

SliderValues LevelControls::Pan1Change(int pan, int left, int right) {
    pan = std::clamp(pan, -100, 100);
    int l = 0, r = 0;
    // The louder level stands for the volume: sliders at 80 and 40 give 0.8, whatever the pan was
    // before.
    CalcLRFromPanAndVolume(pan / 100.0f, std::max(left, right) / 100.0f, l, r);
    playback_.st.PanSlider = channels_.cue.PanSlider = pan;
    const int row = playback_.st.SelRow;
    if (row >= 0 && row < playback_.rowCount()) playback_.rowAudio(row).CueBalance.store(pan);
    return {l, r, pan};
}

LevelControls::SaveResult LevelControls::SaveVol(CueFile& file, int left, int right) {
    const CueState& st = playback_.st;
    const int row = st.ControlCue ? st.ControlTarget : st.SelRow;
    const bool valid = row >= 0 && row < playback_.rowCount();
    // A row outside the table counts as stopped, so it ends in the same message as a silent cue
    // and is not used as an index.
    const Active a = valid ? engine_.isActive(playback_.rowAudio(row).CueMixer) : Active::Stopped;
    // A stalled mixer still counts as sounding, but a paused one is turned away.
    if (a != Active::Playing && a != Active::Stalled) {
        ShowMessage("Volume Change Request", "Please select the Cue line of a playing cue.",
                    DialogKind::Information, Ok);
        return SaveResult::NotSounding;
    }
    const QString number = QString::number(row + 1);
    if (ShowMessage("Volume Change", "Save new volume setting for Cue " + number + "?",
                    DialogKind::Confirmation, Yes | No) != Yes)
        return SaveResult::Declined;
    left = std::clamp(left, 0, 100);
    right = std::clamp(right, 0, 100);
    bool startLevels = false;
    try {
        // The table may have more rows than the file has records. Throwing here sends that case
        // through the same error report as a failed read or write.
        if (!file.isOpen() || row >= file.count())
            throw CueFileError("the cue file holds no record for it");
        // The existing record is read first so that the fields not set below are written back
        // unchanged.
        CueRecord r = file.read(row);
        r.Level2L = left;
        r.Level2R = right;
        // Decided from the record in the file, and declared outside the try block so that the
        // table update below changes the same fields as the file.
        startLevels = r.FadeIn == 0;
        if (startLevels) {
            r.LevelL = left;
            r.LevelR = right;
        }
        file.write(row, r);
        file.flush();
    } catch (const CueFileError& e) {
        ShowMessage("Volume Change",
                    "The volume setting for Cue " + number + " could not be saved.\n\r" +
                        QString::fromLocal8Bit(e.what()),
                    DialogKind::Error, Ok);
        return SaveResult::Failed;
    }
    // Any CueFileError above has already returned, so the table changes only after the write and
    // the flush have gone through.
    data_.set(row, Col::Level2L, QString::number(left));
    data_.set(row, Col::Level2R, QString::number(right));
    if (startLevels) {
        data_.set(row, Col::LevelL, QString::number(left));
        data_.set(row, Col::LevelR, QString::number(right));
    }
    return SaveResult::Saved;
}

// The limits keep a value from 0 to 100 in range without clamping: 95 goes up to 100 and 96 stays,
// 5 goes down to 0 and 4 stays.
int LevelControls::AltStep(int value, bool up) {
    if (up) return value < 96 ? value + 5 : value;
    return value > 4 ? value - 5 : value;
}

int SliderWheel::turn(int value, bool up) {
    sum_ += step_;
    // At 3 lines per notch the step is 0.5, so every second notch moves the slider. The threshold
    // lies just under 1 so that steps such as 1/3 still count as whole when their sum is rounded.
    // The notch that reaches it decides the direction.
    if (sum_ < 0.99) return value;
    sum_ = 0;
    return std::clamp(value + (up ? 1 : -1), 0, 100);
}
