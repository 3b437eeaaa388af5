// SPDX-License-Identifier: GPL-3.0-or-later
// The list's time cells of running cues, in the window offscreen: the
// progress line, the paused mark, the fade countdown and the minus sign of
// "Timer Counts Down". Sound goes to a null card that the test pulls.
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "common/inifile.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/playback/playbackengine.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct TimeCells : ::testing::Test {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    QString savedCwd = QDir::currentPath();
    audio::NullBackend* backend = nullptr;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<TTavrelForm> form;

    TimeCells() {
        auto b = std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256);
        backend = b.get();
        services = std::make_unique<AppServices>(std::move(b));
    }
    ~TimeCells() override {
        if (form) form->close();
        form.reset();
        services.reset();
        QDir::setCurrent(savedCwd);
    }
    void open(const QString& advance = "0") {
        const QString tone = writeConstWav(dir, "tone.wav", 44100 * 4, 0.3f);
        const QString path = dir.path("show.cue");
        ASSERT_TRUE(writeTestShow(path, 3, [&](int, CueRecord& r) {
            r.File = tone;
            r.CueType = "2";
            r.Advance = advance;
        }));
        form = std::make_unique<TTavrelForm>(dir.path("tavrel.ini"), services.get());
        form->show();
        form->openShow(path);
        QElapsedTimer t;
        t.start();
        while (form->firstActivation() && t.elapsed() < 10000)
            QTest::qWait(20);
        ASSERT_FALSE(form->firstActivation());
        form->selectRow(0);
    }
    // `ms` of sound pulled, then one run timer tick.
    void play(int ms) {
        backend->device(0)->render(ms * 441 / 10);
        form->playback()->RunTimerTimer();
    }
    CueListView& list() { return *form->cueList(); }
};

} // namespace

TEST_F(TimeCells, ARunningCueShowsProgressPauseAndCountdownMarks) {
    open();
    form->playSelected();
    play(1000);
    EXPECT_EQ(list().shownTime(0), "00:01");
    EXPECT_NEAR(list().timeMarks(0).progress, 0.25, 0.02);
    EXPECT_FALSE(list().timeMarks(0).paused);
    EXPECT_LT(list().timeMarks(1).progress, 0); // not running: no line

    form->settings().TimerDir = true; // Ctrl+T
    form->playback()->options.TimerCountsDown = true;
    play(100);
    EXPECT_EQ(list().shownTime(0), "-00:02");

    form->playback()->btnPauseClick();
    play(500);
    EXPECT_TRUE(list().timeMarks(0).paused);
    EXPECT_EQ(list().shownTime(0), "-00:02"); // frozen

    form->playback()->startFadeCountdown(1, 3);
    form->playback()->Fadedisp();
    EXPECT_EQ(list().shownTime(1), "F 2");

    form->playback()->btnStopAllClick();
    backend->device(0)->render(512); // the card stops them
    QTest::qWait(300);
    EXPECT_LT(list().timeMarks(0).progress, 0);
    EXPECT_FALSE(list().timeMarks(0).paused);
}

TEST_F(TimeCells, GoProtectionChosenInTheMenuIsKeptAndHoldsBackTheSecondPlayClick) {
    open("2"); // each cue moves the list on as it starts
    auto* menu = form->findChild<QMenu*>("goProtectionMenu");
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        if (a->text() == "500 ms") a->trigger();
    EXPECT_EQ(IniFile(dir.path("tavrel.ini")).readInteger("Settings", "GoGuardMs", 0), 500);
    QPushButton* play = form->transportButton(PlaybackView::Button::Play);
    play->click();
    play->click(); // at once: held back
    EXPECT_TRUE(form->playback()->rowState(0).CuePlaying);
    EXPECT_FALSE(form->playback()->rowState(1).CuePlaying);
}
