// SPDX-License-Identifier: GPL-3.0-or-later
// The player's own buttons: the same operations as the commands, for an
// operator at the player's screen.
#include "common/dialogs.h"
#include "velmora/core/strictnumber.h"
#include "velmora/core/velmoraplayer.h"

#include <sys/resource.h>

// Without a file, the first press only chooses and opens one; playing takes a second press. A
// cancelled dialog leaves CurrentFile empty, and nothing is opened.
void VelmoraPlayer::PlayButton() {
    guarded([this] {
        if (!state_.CurrentFile.isEmpty()) {
            setpriority(PRIO_PROCESS, 0, -10);
            media_->PlaytheFile();
        } else {
            state_.CurrentFile = dialogs().openFileName(
                QStringLiteral("Open"),
                QStringLiteral("Video "
                               "files|*.mpg;*.mpeg;*.avi;*.divx;*.wmv;*.mov;*.mp4;*.m4v;*.mkv;*."
                               "webm;*.ogv;*.ts;*.swf;*.mpv|"
                               "Picture files|*.jpg;*.jpeg;*.gif;*.bmp;*.png;*.tif|All Files|*.*"),
                QString());
            if (!state_.CurrentFile.isEmpty()) OpenMenu();
        }
    });
    state_.StoppedLocally = true;
}

void VelmoraPlayer::PauseButton() {
    guarded([this] {
        media_->Pause();
        state_.Playing = false;
        state_.Paused = true;
    });
}

void VelmoraPlayer::StopButton() {
    state_.StoppedLocally = true; // a local stop forgets the file
    guarded([this] { stopCommand(false); });
}

void VelmoraPlayer::BackButton() {
    // One tenth of a second back from the active player's position: 120 becomes 119.
    guarded([this] { media_->SetCurrPos(false, state_.Positions[state_.ActivePlayer] - 1); });
}

void VelmoraPlayer::ForwardButton() {
    guarded([this] { media_->StepFrame(); });
}

void VelmoraPlayer::GoToTime(const QString& text) {
    long long t = 0; // a field that is not a number counts as 0
    try {
        // Converted outside guarded(), so a bad entry seeks to the start without an error message,
        // unlike the "goto" command, which reports it.
        t = StrToInt64(TrimBlanks(text));
    } catch (const ConversionError&) {
    }
    guarded([&] { media_->SetCurrPos(true, t); });
}

void VelmoraPlayer::FadeButton() {
    state_.StoppedLocally = true;
    // Set before the timer starts. The direction and darkness are not touched here, so the fade
    // runs with what the last command or stop left in the state.
    state_.Fading = true;
    guarded([this] { media_->StartFaderTimer(); });
}

void VelmoraPlayer::setBrightAdjust(int position) {
    // The setting is stored first because pictureBrightness() is not given the new position.
    settings_.BrightAdjust = position;
    media_->SetPictureBrightness(pictureBrightness());
}
