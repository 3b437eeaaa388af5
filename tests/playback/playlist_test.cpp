// SPDX-License-Identifier: GPL-3.0-or-later
#include "playbackfixture.h"

#include "tavrel/audio/decoder.h"
#include "tavrel/playback/playlistreader.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>

using namespace audio;
using namespace Colours;

// Plays playlist cues on the stepped engine and checks what was heard along with the selection,
// colours, labels and notices. Most files hold one constant level, so level() over a time window
// tells which entry was sounding, while index files let FrameOf() name the exact source frame. The
// usual path is load(), select(0), btnPlayClick() and run(), with windows counted in milliseconds
// from the first sample in heard. FadeOutTest adds a shared fade scenario, and the
// PlaylistReaderTest cases use the list reader without an engine.
class PlaylistTest : public PlaybackTest {
protected:
    // A playlist in the test folder.
    QString playlist(const QByteArray& text, const QString& name = "list.m3u") {
        return dir.write(name, text);
    }
    QByteArray path(const QString& name) { return dir.path(name).toUtf8(); }
    // Mean |left| over [fromMs, toMs): a level, where peak() would catch a ramp's edge.
    float level(double fromMs, double toMs) const {
        double sum = 0;
        long long n = 0;
        // The window is not cut to what was rendered, as it is in peak(), so run() must have
        // reached toMs before this is called.
        for (long long f = frameAt(fromMs); f < frameAt(toMs); ++f, ++n)
            sum += std::abs(left(f));
        return n ? float(sum / double(n)) : 0.0f;
    }
    QStringList messageTexts() const {
        QStringList out;
        for (const DialogMessage& m : dialogs.notices)
            out << m.title + ": " + m.text;
        return out;
    }
};

TEST_F(PlaylistTest, PlaysItsEntriesInOrderThenEndsAndAdvances) {
    // Three different levels, 0.25, 0.5 and 0.125, make it possible to tell from the sound alone
    // which file is playing.
    constWav("a.wav", 0.5, 0.25f);
    constWav("b.wav", 0.5, 0.5f);
    load({{{Col::File, playlist(path("a.wav") + "\r\n" + path("b.wav") + "\r\n")},
           {Col::Advance, "1"}},
          {{Col::File, constWav("next.wav", 2, 0.125f)}, {Col::AutoPlay, "1"}}});
    select(0);
    pb->btnPlayClick();
    run(500);
    EXPECT_EQ(view.timeLeft, "00:00");
    run(1000);
    EXPECT_EQ(level(20, 490), 0.25f);
    EXPECT_EQ(level(520, 990), 0.5f);
    // The entries end at 500 and 1000 ms. The row takes its finished colour at 1000, and the
    // selection moves 100 ms later, so the next cue, which plays by itself, is heard from 1100 on.
    EXPECT_EQ(view.timeOf("select 1"), 1100); // after the second entry only
    EXPECT_EQ(view.timeOf("colour 0 f0caa6"), 1000);
    EXPECT_EQ(level(1120, 1490), 0.125f);
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(pb->st.NormalRow, 1);
    EXPECT_FALSE(pb->rowState(0).playlist);
    EXPECT_TRUE(dialogs.messages.empty() && dialogs.notices.empty());
}

TEST_F(PlaylistTest, ALoopingPlaylistStartsAgainAfterItsLastEntry) {
    constWav("a.wav", 0.3, 0.25f);
    constWav("b.wav", 0.3, 0.5f);
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")},
           {Col::Loop, "1"},
           {Col::CueType, "1"},
           {Col::Advance, "1"}},
          {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    run(1500);
    // a b a b a: the entries follow each other, nothing loops inside an entry.
    const float expected[] = {0.25f, 0.5f, 0.25f, 0.5f, 0.25f};
    // Each entry lasts 300 ms, so 1500 ms hold five of them. The windows start 30 ms into an entry
    // and stop 20 ms before its end, clear of the joins.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(level(i * 300 + 30, i * 300 + 280), expected[i]);
    }
    EXPECT_TRUE(playing(0));
    EXPECT_TRUE(pb->st.BackgroundActive);
    EXPECT_EQ(colourOf(0), Lime);
    // The row asks to advance at its end, but a looping list does not reach one, so the selection
    // stays.
    EXPECT_EQ(pb->st.SelRow, 0);
}

// The Playing panel names the entry that plays, also after the list began again.
TEST_F(PlaylistTest, ThePlayingCueNamesTheEntryThatPlays) {
    constWav("a.wav", 0.3, 0.25f);
    constWav("b.wav", 0.3, 0.5f);
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")},
           {Col::Loop, "1"},
           {Col::CueType, "1"}}});
    select(0);
    pb->btnPlayClick();
    // The steps add up to 150, 450 and 750 ms, the middle of a.wav, of b.wav and of a.wav in the
    // second round.
    for (const auto& [ms, name] : {std::pair{150, "a.wav"}, {300, "b.wav"}, {300, "a.wav"}}) {
        run(ms);
        const auto cues = pb->playingCues();
        ASSERT_EQ(cues.size(), 1u);
        EXPECT_EQ(cues[0].kind, PlayingCue::Kind::Playlist);
        EXPECT_EQ(cues[0].entry, name);
    }
}

// Entries as players and Windows machines write them; each plays the file
// that holds 0.5.
TEST_F(PlaylistTest, FindsItsEntriesAsWritten) {
    QDir(dir.root()).mkpath("Sub");
    // The wrong file has a level of its own, so an entry resolved to it would read 0.25 and not
    // 0.5.
    constWav("other.wav", 0.5, 0.25f);
    const QString flac = dir.path("song.flac");
    ASSERT_TRUE(ffmpeg({"-i", constWav("src.wav", 0.5, 0.5f), "-c:a", "flac", flac}));
    // 22050 frames are 0.5 s at 44100 Hz.
    writeConstWav(dir, "Sub/Loud.WAV", 22050, 0.5f);
    constWav("cap.wav", 0.5, 0.5f);
    struct Case {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"extended form",
         "#EXTM3U\n#EXTINF:1,Loud\n" + path("Sub/Loud.WAV") + "\n" + path("other.wav") + "\n"},
        {"capitals", path("CAP.WAV") + "\n"},
        {"flac", "\xEF\xBB\xBF" + path("song.flac") + "\n"},
        {"relative, Windows separators, any case", "  sub\\LOUD.wav  \r\n"},
        {"comments and blank lines", "# made by hand\n\n\n" + path("cap.wav") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock runs on from case to case, but windows are counted from the first sample in
        // heard. Emptying it makes this case start at 0 again.
        heard.clear();
        dialogs.notices.clear();
        load({{{Col::File, playlist(c.text)}, {Col::CueType, "2"}}, {{Col::File, "0"}}});
        select(0);
        pb->btnPlayClick();
        // 400 ms stays inside the first 0.5 s entry, so the second file of the extended list is
        // not reached.
        run(400);
        EXPECT_NEAR(level(50, 350), 0.5f, 1e-4f);
        EXPECT_TRUE(dialogs.notices.empty()) << messageTexts().join("\n").toStdString();
        pb->btnStopAllClick();
    }
}

// Mono applies to the entries: left +x and right -x fold to silence.
TEST_F(PlaylistTest, AMonoPlaylistCueFoldsItsEntries) {
    indexWav("a.wav", 0.5);
    load({{{Col::File, playlist(path("a.wav") + "\n")}, {Col::Stereo, "0"}, {Col::CueType, "2"}}});
    select(0);
    pb->btnPlayClick();
    run(300);
    EXPECT_TRUE(dialogs.messages.empty() && dialogs.notices.empty());
    EXPECT_TRUE(playing(0));
    EXPECT_EQ(peak(0, 300), 0.0f);
    // Silence alone would also be heard if nothing played. The position shows that the source did
    // move: 0.3 s at 44100 Hz is 13230 frames.
    EXPECT_EQ(engine->position(pb->rowAudio(0).CueSource), 13230);
}

TEST_F(PlaylistTest, RelativeEntriesAreLookedUpInTheCurrentFolderFirst) {
    QDir(dir.root()).mkpath("cwd");
    QDir(dir.root()).mkpath("lists");
    // The same name exists in both places with different levels: 0.5 in the current folder and
    // 0.25 beside the list. The level heard tells which one was chosen.
    writeConstWav(dir, "cwd/x.wav", 22050, 0.5f);
    writeConstWav(dir, "lists/x.wav", 22050, 0.25f);
    const QString keep = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path("cwd")));
    load({{{Col::File, playlist("x.wav\n", "lists/l.m3u")}, {Col::CueType, "2"}}});
    select(0);
    pb->btnPlayClick();
    run(300);
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(keep);
    EXPECT_EQ(level(20, 280), 0.5f);
}

TEST_F(PlaylistTest, AMissingEntryIsReportedOnceAtLoadAndSkipped) {
    constWav("b.wav", 0.5, 0.5f);
    load({{{Col::File, playlist("Gone.wav\n" + path("b.wav") + "\n")}}});
    select(0);
    // The notice is there after selecting the cue, before anything plays.
    EXPECT_EQ(messageTexts(), QStringList({"Missing File: Unable to find Gone.wav.\n\rPlease check "
                                           "your spelling or directories."}));
    pb->btnPlayClick();
    run(300);
    // b.wav is heard from the start: the missing entry ahead of it takes up no time.
    EXPECT_EQ(level(20, 280), 0.5f);
}

TEST_F(PlaylistTest, AnEntryThatCannotPlayEndsTheCueWhenReached) {
    constWav("a.wav", 0.3, 0.25f);
    constWav("c.wav", 0.3, 0.5f);
    dir.write("bad.wav", "not a sound");
    struct Case {
        QByteArray entry;
        QString message;
    } cases[] = {
        {"Gone.wav", "Missing File: Unable to find Gone.wav.\n\rPlease check your playlist."},
        {path("bad.wav"), "Sound File problem: Can't play the file! Please check your "
                          "playlist.\n\rFile name: " +
                              dir.path("bad.wav")}, // as the entry reads
    };
    // The bad entry stands between two good ones, so the cue starts normally and meets it only
    // after 300 ms.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        load({{{Col::File, playlist(path("a.wav") + "\n" + c.entry + "\n" + path("c.wav") + "\n")},
               {Col::Advance, "1"}},
              {{Col::File, "0"}}});
        select(0);
        heard.clear();
        // Drops anything reported while the cue was being selected, so the check below sees only
        // notices raised during play.
        dialogs.notices.clear();
        pb->btnPlayClick();
        run(800);
        EXPECT_EQ(messageTexts(), QStringList({c.message}));
        EXPECT_TRUE(dialogs.messages.empty());
        // The silence shows that c.wav is not tried. Once the cue is playing, an entry that fails
        // ends the list, unlike a missing first entry, which is passed over when the cue is
        // loaded.
        EXPECT_EQ(peak(310, 800), 0.0f);
        EXPECT_FALSE(playing(0));
        EXPECT_FALSE(pb->st.NormalActive);
        EXPECT_EQ(colourOf(0), SkyBlue);
        EXPECT_EQ(pb->st.SelRow, 1); // ended: the advance at end applies
    }
}

TEST_F(PlaylistTest, APlaylistWithoutAPlayableEntryDoesNotLoad) {
    load({{{Col::File, playlist("#EXTM3U\ngone.wav\n")}}});
    select(0);
    // Two notices come in this order: one for the entry that was not found, then one for the cue,
    // which is left with no source.
    EXPECT_EQ(dialogs.noticeTitles(), QStringList({"Missing File", "Sound File problem"}));
    EXPECT_EQ(pb->rowAudio(0).CueSource, 0u);
}

TEST_F(PlaylistTest, TheLevelSetDuringAnEntryCarriesOn) {
    constWav("a.wav", 0.5, 0.5f);
    constWav("b.wav", 0.5, 0.5f);
    // Row 1 is a control cue on cue 1. Its FadeIn is the default 0, so the new level applies at
    // once.
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")}},
          {{Col::File, "1"}, {Col::Level2L, "50"}, {Col::Level2R, "50"}}});
    select(0);
    pb->btnPlayClick();
    run(200);
    select(1);
    pb->btnPlayClick(); // to half the level at once
    run(800);
    EXPECT_EQ(level(20, 190), 0.5f);
    EXPECT_EQ(level(220, 490), 0.25f);
    // b.wav starts at 500 ms with the level set at 200 ms, 0.5 * 50 % = 0.25. Starting again from
    // the row's own LevelL of 100 would give 0.5.
    EXPECT_EQ(level(520, 990), 0.25f);
}

// A slide that runs when an entry ends goes on over the next one, toward the
// same target and within the time it had left.
TEST_F(PlaylistTest, AFadeInProgressGoesOnOverTheNextEntry) {
    constWav("a.wav", 0.2, 1.0f);
    constWav("b.wav", 2, 1.0f);
    // The slide goes from LevelL 0 to the default Level2L of 100 over 10 tenths, while a.wav lasts
    // only 200 ms of that second.
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")},
           {Col::CueType, "2"},
           {Col::LevelL, "0"},
           {Col::LevelR, "0"},
           {Col::FadeIn, "10"}}});
    select(0);
    pb->btnPlayClick(); // fades in over 1 s
    run(1500);
    EXPECT_NEAR(left(frameAt(100)), 0.1f, 0.01f);
    // a.wav ends at about 0.2 of the full level. b.wav has to take up the slide from there: 0.6 at
    // 600 ms, and full level after 1000 ms. A slide begun anew would be at about 0.4 here.
    EXPECT_NEAR(left(frameAt(600)), 0.6f, 0.03f);
    EXPECT_EQ(level(1050, 1450), 1.0f);
}

// "&Fade" at 300 ms on a playlist whose first entry ends at 500 ms: the cue
// falls silent at `silentFrom` ms and is finished by the fade's own handler.
class FadeOutTest : public PlaylistTest {
protected:
    void fadeOutFrom300(const QString& fadeTime, int silentFrom, const QString& type) {
        constWav("a.wav", 0.5, 1.0f);
        // The later entries last 3 s each, longer than the whole run, so silence before 1500 ms
        // can only come from the fade.
        constWav("b.wav", 3, 1.0f);
        constWav("c.wav", 3, 1.0f);
        load({{{Col::File,
                playlist(path("a.wav") + "\n" + path("b.wav") + "\n" + path("c.wav") + "\n")},
               {Col::FadeTime, fadeTime},
               {Col::CueType, type},
               {Col::Advance, "1"}},
              {{Col::File, "0"}}});
        select(0);
        pb->btnPlayClick();
        run(300);
        pb->btnQFadeClick();
        run(1200);
        // Sound shortly before silentFrom and none after it pins the end of the fade from both
        // sides. A cue cut off at the entry change would fail the first check.
        EXPECT_GT(peak(silentFrom - 30, silentFrom - 20), 0.0f);
        EXPECT_EQ(peak(silentFrom, 1500), 0.0f);
        EXPECT_FALSE(playing(0));
        EXPECT_FALSE(pb->st.NormalActive);
        EXPECT_EQ(colourOf(0), type == "0" ? SkyBlue : Blue);
    }
};

TEST_F(FadeOutTest, AFadeOutInProgressFadesTheNextEntryAndStopsTheCue) {
    // 6 tenths from 300 ms end at 900 ms, inside b.wav. The limit of 920 leaves two periods of
    // slack.
    fadeOutFrom300("6", 920, "0");
}

TEST_F(FadeOutTest, AFadeOutOfAnIndependentCueCarriesOverToo) {
    fadeOutFrom300("6", 920, "2");
}

// The fade's last step and the entry's end come in one period: the next
// entry does not start.
TEST_F(FadeOutTest, AFadeOutEndingWithTheEntryStopsTheCue) {
    // 2 tenths from 300 ms end at 500 ms, exactly where a.wav ends.
    fadeOutFrom300("2", 500, "2");
}

TEST_F(PlaylistTest, PauseAndResumeKeepTheListGoing) {
    constWav("a.wav", 0.4, 0.25f);
    constWav("b.wav", 0.4, 0.5f);
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")},
           {Col::CueType, "2"}}});
    select(0);
    pb->btnPlayClick();
    run(200);
    pb->btnPauseClick();
    run(200);
    pb->btnNotClick();
    run(800);
    // a.wav plays for 200 ms, rests until 400, and has 200 ms left, so it ends at 600 and not at
    // 400. b.wav follows until 1000.
    EXPECT_EQ(level(420, 590), 0.25f);
    EXPECT_EQ(level(620, 990), 0.5f);
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(colourOf(0), Blue);
}

TEST_F(PlaylistTest, TheNextEntryKeepsTheCuesOwnSettingsWhileAnotherIsSelected) {
    constWav("a.wav", 0.3, 0.5f);
    constWav("b.wav", 0.6, 0.5f);
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")},
           {Col::CueType, "1"},
           {Col::Speakers, "16"}}, // the first speaker only
          {{Col::File, constWav("other.wav", 1, 0.25f)}, {Col::LevelL, "50"}}});
    select(0);
    pb->btnPlayClick();
    // From here the engine's selection is row 1, while row 0 moves to its second entry at 300 ms
    // in the background.
    select(1); // prepared, not fired
    const Handle other = pb->rowAudio(1).CueSource;
    run(800);
    EXPECT_EQ(level(20, 280), 0.5f);
    // b.wav has to be set up from row 0. With the LevelL of 50 from the selected row it would be
    // heard at 0.25.
    EXPECT_EQ(level(320, 790), 0.5f);
    float rightPeak = 0;
    for (long long f = 0; f < frameAt(800); ++f)
        rightPeak = std::max(rightPeak, std::abs(right(f)));
    EXPECT_EQ(rightPeak, 0.0f);
    // Setting up b.wav must not leave the channels pointing at row 0: the selected row and its
    // prepared source are the same as before the change of entry.
    EXPECT_EQ(channels->SelRow, 1);
    EXPECT_EQ(channels->CurSource, other);
    EXPECT_EQ(pb->rowAudio(1).CueSource, other);
}

TEST_F(PlaylistTest, WaitForEndWaitsForTheLastEntry) {
    constWav("a.wav", 0.3, 0.25f);
    constWav("b.wav", 0.3, 0.5f);
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")}, {Col::CueType, "2"}},
          {{Col::File, "1"}, {Col::Action, "5"}},
          {{Col::File, "0"}}});
    select(0);
    pb->btnPlayClick();
    run(100);
    // Selecting this cue is enough to make it wait, without a press of Play. a.wav ends at 300 ms
    // and must not release it, since the list goes on until 600.
    select(1);
    run(700);
    EXPECT_EQ(level(320, 590), 0.5f);
    EXPECT_GE(view.timeOf("select 2"), 600); // the list's end, and the wait before moving on
    EXPECT_LE(view.timeOf("select 2"), 630);
}

// The cue's start time applies to its first entry; later ones count from
// their own start and by their own length.
TEST_F(PlaylistTest, TheRunTimerCountsEachEntryFromItsStart) {
    constWav("a.wav", 0.7, 0.25f);
    constWav("b.wav", 2.6, 0.5f);
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")},
           {Col::StartTime, "0.2"},
           {Col::CueType, "2"}}});
    pb->options.TimerCountsDown = true;
    select(0);
    pb->btnPlayClick();
    run(1250); // 0.75 s into b: 1.85 s left
    // The start time takes 0.2 s off a.wav, so b.wav begins at 500 ms and not at 700.
    EXPECT_EQ(level(20, 490), 0.25f);
    EXPECT_EQ(level(520, 1240), 0.5f);
    // 1.85 s left is shown as 00:01, because the fraction is dropped. The 2.6 s length of b.wav
    // reads 00:02 in the same way.
    EXPECT_EQ(view.cells[0], "00:01");
    EXPECT_EQ(view.timeLeft, "00:01");
    EXPECT_EQ(view.cueTime, "00:02");
}

// Two playlist cues read their own lists.
TEST_F(PlaylistTest, TwoPlaylistCuesMoveOnIndependently) {
    // The levels are powers of two, so their sums are exact and each sum stands for one pair of
    // entries.
    constWav("a1.wav", 0.3, 0.25f);
    constWav("a2.wav", 0.3, 0.5f);
    constWav("b1.wav", 1, 0.0625f);
    constWav("b2.wav", 1, 0.125f);
    load({{{Col::File, playlist(path("a1.wav") + "\n" + path("a2.wav") + "\n", "a.m3u")},
           {Col::CueType, "0"}},
          {{Col::File, playlist(path("b1.wav") + "\n" + path("b2.wav") + "\n", "b.m3u")},
           {Col::CueType, "1"}}});
    select(0);
    pb->btnPlayClick();
    select(1);
    pb->btnPlayClick();
    run(1500);
    EXPECT_EQ(level(20, 280), 0.25f + 0.0625f);
    EXPECT_EQ(level(320, 580), 0.5f + 0.0625f);
    // The first list ended at 600 ms, and b1.wav goes on alone until 1000.
    EXPECT_EQ(level(620, 990), 0.0625f);
    EXPECT_EQ(level(1020, 1490), 0.125f);
}

TEST_F(PlaylistTest, TheAutomaticFadeWaitsForTheLastEntry) {
    constWav("a.wav", 1, 1.0f);
    constWav("b.wav", 1, 1.0f);
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")},
           {Col::FadeTime, "-5"}}});
    pb->options.FadeDur = 5;
    select(0);
    pb->btnPlayClick();
    run(2100);
    // The automatic fade takes 5 tenths. Measured against a.wav it would start at 500 ms, so full
    // level up to 1300 shows that it did not. Counted from the end of b.wav at 2000, it starts
    // near 1500.
    EXPECT_EQ(level(300, 1300), 1.0f);
    EXPECT_LT(left(frameAt(1800)), 0.9f);
    EXPECT_EQ(peak(2010, 2100), 0.0f);
}

// ---- The reader alone ----

TEST(PlaylistReaderTest, ReadsEntriesFromAnyLineEndingAndCharacterSet) {
    // The byte E9 in the windows-1252 text does not form valid UTF-8, yet both accent cases must
    // give the same name. The text with a zero byte passes its length of 8, since a plain literal
    // would be cut at the zero.
    struct Case {
        const char* what;
        QByteArray text;
        QStringList entries;
    } cases[] = {
        {"line ends", "a.wav\r\nb.wav\nc.wav\rd.wav", {"a.wav", "b.wav", "c.wav", "d.wav"}},
        {"extended", "#EXTM3U\r\n#EXTINF:12,Song\r\nSong.MP3\r\n", {"Song.MP3"}}, // kept as written
        {"#EXT anywhere", "x#EXTy.wav\nz.wav\n", {"z.wav"}},
        {"blank and padded", "\n  \n\t A.wav \n\n", {"A.wav"}},
        {"utf-8 with bom", "\xEF\xBB\xBF\xC3\x89t\xC3\xA9.wav\n", {"\u00C9t\u00E9.wav"}},
        {"windows-1252", "\xC9t\xE9.wav\n", {"\u00C9t\u00E9.wav"}},
        {"nothing", "", {}},
        {"zero bytes", QByteArray("a\0b.wav\n", 8), {QString("a") + QChar(0) + "b.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaylistReader r;
        r.setText(c.text);
        EXPECT_EQ(r.entries(), c.entries);
    }
}

TEST(PlaylistReaderTest, GivesEachEntryOnceUntilRewound) {
    PlaylistReader r;
    r.setText("a\nb\n");
    EXPECT_EQ(r.next(), "a");
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.next(), "b");
    // atEnd() turns true as soon as the last entry has been handed out, before next() has returned
    // nothing. The closing line end adds no empty entry.
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r.next(), std::nullopt);
    r.rewind();
    EXPECT_EQ(r.next(), "a");
}

TEST(PlaylistReaderTest, RefusesFilesItCannotReadOrThatAreTooLarge) {
    TestDir dir;
    PlaylistReader r;
    EXPECT_FALSE(r.open(dir.path("none.m3u")));
    // One byte over the limit is the smallest size that must be refused.
    const QString big = dir.write("big.m3u", QByteArray(PlaylistReader::MaxBytes + 1, 'a'));
    EXPECT_FALSE(r.open(big));
    EXPECT_TRUE(r.entries().isEmpty());
}

// The next entry follows the one that ends on the very next frame: the
// frames heard are those of the first file, then those of the second, with
// nothing between, repeated or left out.
TEST_F(PlaylistTest, TheNextEntryFollowsSampleBySample) {
    indexWav("a.wav", 0.503); // ends inside a period
    indexWav("b.wav", 0.75);
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n")},
           {Col::CueType, "2"},
           {Col::Advance, "1"}},
          {{Col::File, "0"}}});
    select(0);
    // Starting at 30 ms keeps the start of the cue apart from the start of heard, so go is frame
    // 1323 and every index below is relative to it.
    run(30);
    const long long go = frameAt(double(timers.now()));
    pb->btnPlayClick();
    run(1500);
    const long long a = int(0.503 * 44100), b = 33075;
    long long wrong = 0;
    // Counts wrong frames instead of checking each one, so a shift by one frame gives a single
    // failure and not tens of thousands. a.wav has 22182 frames, so frame 22182 after go must be
    // frame 0 of b.wav.
    for (long long f = 0; f < a + b; ++f)
        wrong += FrameOf(left(go + f)) != (f < a ? f : f - a);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(FrameOf(left(go + a - 1)), a - 1);
    EXPECT_EQ(FrameOf(left(go + a + 1)), 1);
    // The list lasts 503 + 750 = 1253 ms from the start at 30, with 10 ms of slack.
    EXPECT_EQ(peak(30 + 1253 + 10, 1500), 0.0f); // ended after the second entry
    EXPECT_FALSE(playing(0));
    EXPECT_EQ(pb->st.SelRow, 1);
}

// In the program the next entry is opened on a thread of its own while the
// one before plays; a compressed one too follows on the next frame.
TEST_F(PlaylistTest, AnEntryOpenedOnItsOwnThreadFollowsOnTheNextFrame) {
    // Replaces the fixture's deferred opening, which runs only when its result is asked for, with
    // a real thread.
    pb->openAhead = std::launch::async;
    const QString sine = writeSineWav(dir, "sine.wav", 33075, 441, 2);
    const QString ogg = dir.path("b.ogg");
    ASSERT_TRUE(ffmpeg({"-i", sine, "-c:a", "libvorbis", ogg}));
    indexWav("a.wav", 0.503); // ends inside a period
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.ogg") + "\n")},
           {Col::CueType, "2"}}});
    Error e = Error::Ok;
    // Compression changes the samples, so the reference for the second entry is the ogg file
    // itself, decoded here, and not the sine it was made from.
    auto decoder = AudioEngine::openFile(ogg.toStdString(), 0, DefaultMixRate, &e);
    ASSERT_TRUE(decoder);
    std::vector<float> second(size_t(decoder->length()) * 2);
    // n starts at 1 only to let the first round in. After that a read that returns nothing ends
    // the loop even if the stated length was not reached.
    for (int64_t got = 0, n = 1; got < decoder->length() && n > 0; got += n)
        n = decoder->read(second.data() + got * 2, int(decoder->length() - got));

    select(0);
    const long long go = frameAt(double(timers.now()));
    pb->btnPlayClick();
    // Polls without blocking. A deferred future would never report ready here, which is why
    // openAhead has to be async.
    const auto opened = [this] {
        NextEntry* next = pb->rowState(0).next.get();
        return next && next->opening.valid() &&
               next->opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    // The opening thread runs in real time while the stepped clock stands still, so the test
    // sleeps for up to 20000 real milliseconds. Calling run() first could let a.wav end before its
    // follower is open.
    for (int i = 0; i < 20000 && !opened(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(opened());
    run(1500);
    const long long a = int(0.503 * 44100);
    long long wrong = 0;
    for (long long f = 0; f < a; ++f)
        wrong += FrameOf(left(go + f)) != f;
    // Here decoded floats are compared, so a small tolerance replaces the exact frame numbers used
    // for a.wav.
    for (size_t f = 0; f < second.size() / 2; ++f)
        wrong += std::abs(left(go + a + (long long)f) - second[f * 2]) > 1e-6f;
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(playing(0));
}

// An entry that ends before the next one could be set up behind it (here
// before the run timer's first tick) still hands over to it, opened at its
// end; the one after follows on again.
TEST_F(PlaylistTest, AnEntryEndingBeforeTheNextIsReadyStillHandsOver) {
    constWav("a.wav", 0.05, 0.25f);
    constWav("b.wav", 0.2, 0.5f);
    constWav("c.wav", 0.2, 0.75f);
    // The last entry has no line end after it and still has to be read.
    load({{{Col::File, playlist(path("a.wav") + "\n" + path("b.wav") + "\n" + path("c.wav"))},
           {Col::CueType, "2"}}});
    select(0);
    pb->btnPlayClick();
    run(600);
    EXPECT_EQ(level(5, 45), 0.25f);
    // The windows allow this handover to come up to 15 ms late: b.wav is due at 50 ms and checked
    // from 65. The later windows leave room for the same delay.
    EXPECT_EQ(level(65, 245), 0.5f);
    EXPECT_EQ(level(265, 445), 0.75f);
    EXPECT_EQ(peak(470, 600), 0.0f);
    EXPECT_FALSE(playing(0));
    EXPECT_TRUE(dialogs.messages.empty() && dialogs.notices.empty());
}
