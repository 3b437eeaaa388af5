// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"
#include "tavrel/control/videosends.h"
#include "tavrel/playback/devicelinks.h"

#include <QString>
#include <array>
#include <functional>

class CueData;
class QObject;
class PlaybackEngine;
class PlaybackView;
class TimerList;
class VideoTransport;

// The video cues of the show: preparing them (ParseDVD: "open", "goto" and
// the time points), selecting and firing them (the command texts joined by
// the record separator 0x1E), stop, pause, resume and the fades for the
// players, following the positions the main and slave players report
// ("dvdloc", "slaveloc") with holding at time points and dvdresume, and the
// three reply handlers with their bookkeeping and row colours.
//
// It sends through VideoSends and reports back through the playback engine's
// public calls (AdvAtend, BumpRow, the advance timer, CueState). The engine
// holds it as its VideoLink; attach() gives it the engine afterwards. The
// window (or a test) hands every reply of the transport to
// HandlePlayerResponse, HandleSlaveResponse or HandleNetPlayerResponse.
// Everything runs on the main thread; the waits for "open" run pending events
// through the timer list, so replies are handled inside them.
class VideoControl : public VideoLink {
public:
    static constexpr int NoPoint = 99999;
    static inline const QString MainTimer = QStringLiteral("dvdloc");
    static inline const QString SlaveTimer = QStringLiteral("slaveloc");

    // One local player (main or slave).
    struct Side {
        int Row = -1, PlayRow = -1, ResumeRow = -1;
        QString File;
        bool Done = false, Held = false, Opened = false, Loop = false;
        bool LevelOnly = false;
        int Pos = 0;
        std::array<int, 3> Point{NoPoint, NoPoint, NoPoint};
        int LoopPoint = 0;
        int LastStart = 0;
        long long PictureSince = -1; // a still shows (the timer list's time it began)
        bool Fading = false;         // told to fade out
    };

    VideoControl(VideoSends& sends, CueData& data, PlaybackView& view, TimerList& timers);
    void attach(PlaybackEngine* engine) { pb_ = engine; }
    // A show was read: every mark back to its start.
    void reset();
    // A show was read: no row plays on the main or slave player.
    void forgetPlayRows() { main_.PlayRow = slave_.PlayRow = -1; }

    // ---- VideoLink ----
    bool ParseDVD(int row) override;
    void selectVideoCue(int row) override;
    void fireVideoCue(int row, int action) override;
    void stopVideo(int row) override;
    void pauseVideo() override;
    void resumeVideo() override { dvdresume(); }
    void fadeVideo() override;
    void fadeAllVideo() override;
    void stopAllVideo() override;
    bool advanceAfterEnd(int row, int advanceCode) override;
    bool isPlayRow(int row) const override;
    int playRow(bool master) const override;
    QString startPositionText() const override { return VideoStart; }
    std::vector<VideoShowing> showing() const override;
    void dvdresume() override;

    // ---- Replies ----
    void HandlePlayerResponse(const QString& s);
    void HandleSlaveResponse(const QString& s);
    void HandleNetPlayerResponse(QString s, int n);

    // The position timers' ticks.
    void dvdloc() { followPosition(main_, false); }
    void slaveloc() { followPosition(slave_, true); }

    // A main or slave video plays (its position is followed).
    bool videoRunning() const;

    // State, for the window and tests.
    const Side& main() const { return main_; }
    const Side& slave() const { return slave_; }
    bool SlaveCue = false, NetCue = false, CrossFadeCue = false, LiveFeed = false;
    QString VideoFile, VideoStart, VideoBright, VideoVolume, VideoSize;
    int FadeSecs = 0;
    int NetRow = -1, NetPlayRow = -1, NetOpenSum = 0, NetLoopPoint = 0;
    // The row whose "play" each network player got last (players 1-4).
    std::array<int, 4> NetPlayingRow{-1, -1, -1, -1};

private:
    QString cell(int row, int col) const;
    int cellInt(int row, int col) const;
    Side& sideOf(bool slave) { return slave ? slave_ : main_; }
    Side& cueSide() { return sideOf(SlaveCue); }
    bool validRow(int row) const;
    void errorBox(const QString& title, const QString& text);
    void sendNetVideo(const QString& cmd, int mask);
    int netMask() const;

    // Preparing.
    void setValues(int row, const QString& text);
    bool prepareLive(const QString& filePart);
    void prepareNetwork(int row, const QString& rest);
    bool openOnPlayer(const QString& openWord);
    void timeList(const QString& text);
    void readPoints(const QString& list);
    bool waitFor(const std::function<bool()>& done, int ms);

    // Firing.
    void setLevelOnly(int row);
    void autoPlay();
    QString playCommand(int row);
    QString sideCommand(const Side& side, bool slave);
    void play(int row);
    void fadeOut(int row);
    void bookkeeping(int row, int action);
    void advanceAfter(int action);

    // Positions and holding.
    void followPosition(Side& side, bool slave);
    void reachedPoint(Side& side, bool slave, int p);
    void updateResumeButton();
    void startTimer(bool slave);

    // Replies.
    void ended(Side& side, TColor colour, bool master);
    void bumpNet();

    VideoSends& sends_;
    CueData& data_;
    PlaybackView& view_;
    TimerList& timers_;
    PlaybackEngine* pb_ = nullptr;
    Side main_, slave_;
};

// Hands every reply of the transport to the handler of its player while
// `context` lives.
void ConnectReplies(VideoTransport& transport, VideoControl& control, QObject* context);
