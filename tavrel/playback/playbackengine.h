// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/playback/channelsetup.h"
#include "tavrel/playback/cuestate.h"
#include "tavrel/playback/devicelinks.h"
#include "tavrel/playback/playbackview.h"
#include "tavrel/playback/playingcues.h"
#include "tavrel/playback/showreport.h"
#include "tavrel/playback/timerlist.h"
#include "tavrel/show/cuedata.h"
#include "tavrel/timecode/timecodechase.h"
#include "tavrel/timecode/timecodecue.h"
#include "tavrel/timecode/timecodelink.h"

#include <QString>
#include <array>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The devices the engine commands; any may be null (nothing is sent).
struct PlaybackLinks {
    MidiOut* midi = nullptr;
    LightingLink* lighting = nullptr;
    OscOut* osc = nullptr;
    PowerControl* power = nullptr;
    VideoLink* video = nullptr;
    DvdPlayer* dvd = nullptr;
    timecode::TimecodeLink* timecode = nullptr;
};

// Settings the engine reads (section "Settings").
struct PlaybackOptions {
    int FadeDur = 10;  // tenths of a second: "Fade Out" without a time, "Fa&de All", end fades
    int BumpWait = 16; // ms before a waiting advance
    bool TimerCountsDown = false;
    bool BuildModes = false; // run mode Build or Build/Static: no auto play
    int MidiChannel = 1;
    // Cues fired by timecode from outside: how far behind a jump may land
    // on a cue and still fire it, how long a drop-out runs on (frames), and
    // which timecode is followed ("ltc", "mtc", "auto": the first that comes).
    int TimecodeTolerance = 10;
    int TimecodeFreewheel = 8;
    QString TimecodeInput = QStringLiteral("auto");
};

// The show engine: selecting (preparing) and firing cues, their end, fade and
// level events, stop, pause and resume, automatic advance and the run timer.
// Runs on the main thread only; audio events reach it through
// AudioEngine::deliverEvents() in the order they happened. Waits (BumpWait,
// the rewind after an end, the lighting wait, "Fa&de All", the cue checks)
// run pending events through the timer list, so handlers may re-enter; the
// flags SelectReady, EditorOpen and CheckRunning guard that as they are named.
// The engine registers its handlers with the audio engine: destroy it only
// after AudioEngine::free(), or when no event of its cues can still arrive.
//
// The window drives it: gridSelect() on every selection by the operator,
// btnPlayClick() and the other button handlers, PlayFkey(); it implements
// PlaybackView to show what the engine decides.
class PlaybackEngine {
public:
    // Whole seconds as "mm:ss", the form of the time cells and labels.
    static QString clockText(double seconds);

    static constexpr int TriggerKeys = 29;

    PlaybackEngine(audio::AudioEngine& engine, ChannelSetup& channels, CueData& data,
                   PlaybackView& view, TimerList& timers, PlaybackLinks links = {});
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    PlaybackOptions options;
    CueState st;
    // How a playlist's next entry is opened ahead: on a thread of its own, or
    // (deferred) on the main thread at the run timer's first tick after the
    // entry before it started, which tests use to step deterministically.
    std::launch openAhead = std::launch::async;

    // A show was read: per-row state recreated, roles cleared.
    void showLoaded(const std::array<int, TriggerKeys>& triggerRow, bool hasPowerCues,
                    bool hasVideoCues);
    int rowCount() const { return int(rows_.size()); }
    RowState& rowState(int r) { return *rows_[size_t(r)]; }
    RowAudio& rowAudio(int r) { return channels_.row(r); }
    const std::array<int, TriggerKeys>& TriggerRow() const { return triggerRow_; }

    // ---- Interpretation ----
    void ParseCue(int Row);

    // ---- Selecting and firing ----
    // The operator (or a remote) selected a grid row.
    void gridSelect(int row);
    // The row is prepared as a selection prepares it, but nothing fires and
    // the list does not move (no Auto Play, no "Adv at Load"): the selection
    // that opens the editor, and the reselection after the show was read
    // again.
    void gridPrepare(int row);
    int gridRow() const { return gridRow_; }
    void CueListClicked();
    void PlayaFile(const QString& trigger);
    void firePrepared(int row, const QString& trigger);
    void btnPlayClick();
    void CuelistDblClick();
    // The play key: waits for the selection to be ready, then fires unless
    // the cue is faulty.
    void playKey(const QString& trigger);
    void PlayFkey(int key);
    // Fires `row` out of sequence and puts the selection back (F keys,
    // timecode).
    void fireOutOfSequence(int row, const QString& trigger);
    void lightingDone() { st.LightDone = true; }
    // Ends a lighting cue's wait for "done" (Stop All does it; so does the close).
    void stopWaits();
    // Releases a held video (Alt + play key, "DVD Resume").
    void dvdResume() {
        if (links_.video) links_.video->dvdresume();
    }

    // ---- Fades ----
    void btnQFadeClick();
    void FadeAllClick();
    bool FindCross() const;
    void ResetNormFade();
    void ResetBkgdFade();
    void Fadedisp();
    void startFadeCountdown(int row, int seconds);
    void editorFadeTick();
    void setVolumeCurve(int curve) { channels_.SetVolumeCurve(curve); }

    // ---- Stop, pause, resume ----
    void btnStopClick() { StopPlay(st.SelRow); }
    void StopPlay(int mrow);
    void btnPauseClick() { cuePause(); }
    void cuePause();
    void btnNotClick();
    void ResumePlay(int mrow);
    void btnRewindClick();
    void DoRewind();
    void btnStopAllClick();
    // One cue by its row, whatever is selected (remote control): false when
    // its sound is not playing (pause, fade) or not paused (resume).
    bool pauseCue(int row);
    bool resumeCue(int row);
    bool fadeCue(int row);
    void menQuickClick() { cueCheck(false); }
    void menSlowClick() { cueCheck(true); }

    // ---- The hot slide: moving within the last fired cue ----
    // Whole seconds of its length and of its position, -1 when no sound cue
    // was fired or it is gone.
    int hotSlideLength() const;
    int hotSlidePosition() const;
    // The last fired cue is playing or stopped (not paused): a click on the
    // time display opens the hot slide.
    bool hotSlideAllowed() const;
    void hotSlideSeek(int seconds);

    // ---- Playlists ----
    // The first playable entry of a playlist cue loaded for row
    // channels.SelRow (LoadBass asks for it); entries that are missing are
    // reported and skipped. Empty when there is none.
    QString Playplaylist(const QString& Filename);

    // ---- Timecode ----
    // Takes what came in from the timecode link and fires the cues whose
    // timecode it reached (the window calls it every few milliseconds).
    void timecodeTick();
    const TimecodeChase& timecodeChase() const { return chase_; }

    // ---- Advance and timers ----
    void BumpRow(bool wait);
    void Scroll();
    void AdvTimerTimer();
    void AdvAtend(bool master);
    void TDelayTimer();
    void RunTimerTimer();
    void SetCueTime();
    // Nothing sounds or waits: no cue plays, no advance or wait is pending
    // and the selection is ready.
    bool idle() const;

    // Timer names.
    static inline const QString AdvTimer = QStringLiteral("AdvTimer");
    static inline const QString RunTimer = QStringLiteral("RunTimer");
    static inline const QString DelayTimer = QStringLiteral("DelayTimer");
    static inline const QString FadeDisplay = QStringLiteral("fadedisplay");
    static inline const QString EditorFade = QStringLiteral("EditorFade");

    // The GO record: every firing is written to `showReport` (when set),
    // with the description `describeCue` gives. The operator's and remote
    // commands call goCommand() when they arrive, so that the delay counts
    // from then; `nextGoSource` names the source of the next firing when the
    // trigger does not (OSC "play" presses the Play button).
    ShowReportWriter* showReport = nullptr;
    std::function<QString(int row)> describeCue;
    std::optional<QString> nextGoSource;
    void goCommand();
    static inline const QString GoRecordTimer = QStringLiteral("GoRecordTimer");

    // The cues that sound or run now, in list order (the Playing panel).
    std::vector<PlayingCue> playingCues() const;

    // What the time cell of a row shows (column 3).
    const QString& timeCell(int row) const { return timeCells_[size_t(row)]; }

    // Shown on the list: the device links colour rows and write time cells
    // through these, and start the advance timer for the selected row.
    TColor idleColour(int row) const;
    void colour(int row, TColor c);
    void setTimeCell(int row, const QString& text, TColor colour = 0);
    void startAdvTimer();

private:
    void prepareOnly();
    enum Role { NormalRole, BackgroundRole, IndependentRole };
    enum class Handler {
        NormalEnd,
        BkgdEnd,
        CueEnd,
        NormalFade,
        BkgdFade,
        CueFade,
        NormalLevel,
        BkgdLevel,
        CueLevel,
        NormalExtFade,
        BkgdExtFade,
        CueExtFade,
        CdEnd,
        PlaylistNext,
        Count
    };
    struct HandlerSlot {
        PlaybackEngine* engine = nullptr;
        Handler handler = Handler::CueEnd;
    };
    static void onSync(audio::SyncContext& ctx);
    static void stopAtMix(audio::SyncContext& ctx);
    static void loopAtMix(audio::SyncContext& ctx);
    void dispatch(Handler h, audio::Handle channel, uint64_t data, audio::SyncHandle sync);
    audio::SyncHandle sync(audio::Handle ch, audio::SyncType type, int64_t param, Handler h,
                           unsigned flags = 0, audio::SyncProc mixProc = nullptr);
    audio::SyncHandle endSync(int row, Handler h);
    audio::SyncHandle loopSync(int row);
    // Attribute slides go through here: what each slide is heading for and
    // the slide-done handlers registered, so that a playlist cue's next entry
    // can take over a slide in progress.
    void slide(audio::Handle ch, audio::Attribute a, float target, int ms);
    struct SlidePlan {
        float target = 0;
        int ms = 0;
        int64_t startPos = 0; // the source's position when it started
    };
    struct SlideSync {
        audio::Handle channel = 0;
        audio::SyncHandle sync = 0;
        Handler handler = Handler::CueFade;
    };
    audio::SyncHandle stopPositionSync(int row, Handler h);
    int64_t stopFrame(int row, audio::Handle source) const;

    // Cells of the table.
    const QString& cell(int row, int col) const { return data_.at(row, col); }
    int cellInt(int row, int col) const;
    int fadeDur() const; // FadeDur in a safe range
    double cellDouble(int row, int col) const;
    bool validRow(int r) const { return r >= 0 && r < rowCount(); }
    bool isWaitRow(int r) const;
    // Seconds of the cue table as frames, clamped to 0 .. one day.
    int64_t toFrames(double seconds) const;
    int64_t framesOf(audio::Handle source, double seconds) const;
    bool mixerPlaying(int row) const;
    bool mixerPaused(int row) const;
    bool fadingOut(audio::Handle source) const;
    Handler fadeHandlerFor(audio::Handle source) const;

    // Parts of the work.
    void fillWorkingCopy(int Row);
    void showSliders(int Row);
    void selectSoundCue();
    void loadSoundRow(int row, const QString& path);
    bool soundLoaded(int row) const;
    void cutRole(Role role);
    void startRunTimer();
    void fireDeviceCue(const QString& trigger);
    void fireTimecodeCue();
    bool parseTimecodeCue(int row);
    void armTimecodeTriggers();
    bool timeTriggered(int row) const;
    void fireControlCue();
    void levelChange(int target);
    void armEnd(int target);
    void reportUnloadedCue(int row);
    void cueFailed(int row, const QString& title, const QString& text);
    void fireSoundCue();
    void finishRow(int r, TColor idle);
    static TColor roleColour(Role role);
    void advanceIfSelected(int r);
    void powerAtStop(const PowerAction& p);
    void powerAtStart(const PowerAction& p);
    void fadeOut(audio::Handle source, int ms, audio::SyncHandle* store);
    void waitForLighting();
    bool autoPlays() const;
    void waitForEndDone(int r);
    void roleEndProc(Role role, audio::Handle channel);
    void startEditorFade();
    void stopEditorFade();
    bool waitSelectReady(int ms);
    void cueCheck(bool slow);
    bool autoFadeTick(int i, double elapsed);

    // Handlers of the audio events.
    void CueEndProc(audio::Handle channel);
    void CdEndProc(audio::Handle channel);
    void roleFadeProc(Role role);
    void CueFadeProc(audio::Handle channel, audio::SyncHandle sync);
    void roleLevelProc(Role role);
    void CueLevelProc(audio::Handle channel, audio::SyncHandle sync);
    void extFadeProc(Role role, audio::Handle channel, audio::SyncHandle sync);
    void PlaylistNextProc(audio::Handle channel, uint64_t followed);

    // Playlist cues.
    struct Carry; // what an ended entry hands to the next one
    bool isPlaylistRow(int r) const { return validRow(r) && rows_[size_t(r)]->playlist; }
    bool fadedOut(audio::Handle channel) const;
    std::optional<QString> nextEntry(int row);
    Carry carryOf(audio::Handle channel) const;
    void takeOver(audio::Handle source, const Carry& carry);
    void forgetSource(audio::Handle channel);
    audio::Handle loadEntry(int row, const QString& path, const QString& entry, bool current,
                            std::unique_ptr<audio::Decoder> opened);
    CueSettings settingsOf(int row) const;
    void startEntry(int row, audio::Handle source);
    void enterEntry(int row, audio::Handle source, audio::SyncHandle end);
    void prepareNext(int row);
    void attachNext(int row);
    void followOn(int row, audio::Handle ended, const std::vector<int>& users);
    void moveSlides(audio::Handle from, audio::Handle to);
    bool lastEntryPlays(int row) const;
    void resetPlaylist(int row);
    void endPlaylist(int row);
    double startTimeOf(int row) const;

    audio::AudioEngine& engine_;
    ChannelSetup& channels_;
    CueData& data_;
    PlaybackView& view_;
    TimerList& timers_;
    PlaybackLinks links_;
    std::vector<std::unique_ptr<RowState>> rows_;
    std::vector<QString> timeCells_;
    // Cues still sounding when a show was read again: no row reaches them any
    // more, but "S&top All" still silences them. Their row state lives on with
    // them (the mix thread reads it), and is dropped one read or Stop All
    // after their mixer was freed, when the mix thread has let go of it.
    struct Orphan {
        audio::Handle mixer = 0;
        std::unique_ptr<RowAudio> audio;
        std::unique_ptr<RowState> state;
    };
    std::vector<Orphan> orphans_, freedOrphans_;
    void retireRows();
    void freeOrphans();
    std::array<int, TriggerKeys> triggerRow_{};
    TimecodeChase chase_;
    // The source the chase follows (the first that came after a stop).
    timecode::InPosition::Source chaseSource_ = timecode::InPosition::Ltc;
    std::array<HandlerSlot, size_t(Handler::Count)> slots_{};
    std::map<std::pair<audio::Handle, int>, SlidePlan> slides_;
    std::vector<SlideSync> slideSyncs_;
    int gridRow_ = 0;
    int advanceRow_ = -1; // the row that started the advance timer
    int editorFadeElapsed_ = 0;
    int fadeCountRow_ = -1, fadeCountSeconds_ = 0, fadeCount_ = 0;
    bool inRunTick_ = false;

    // The GO record.
    struct PendingGo {
        GoRecord record;
        int64_t commandNs = 0;
        audio::AudioEngine::CardClock clock;
        audio::Handle mixer = 0; // a sound cue: written once its first frame went out
        uint64_t id = 0;
        bool open = true; // its firing has not returned yet
    };
    QString roleOf(int row) const;
    uint64_t beginGoRecord(int row, const QString& trigger);
    void endGoRecord(uint64_t id, int row);
    void writeGoRecords();
    std::vector<PendingGo> pendingGo_;
    uint64_t goRecordIds_ = 0;
    int64_t goCommandNs_ = -1;
    audio::AudioEngine::CardClock goCommandClock_;
};
