// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "velmora/display/playerclock.h"
#include "velmora/media/mediaplayer.h"

#include <QColor>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// A media player that does what the test says: it reports a file open after
// openAfterMs of the manual clock (or never), reports positions and the end
// when the test calls report...(), and shows a solid colour. Every call is
// recorded as text ("TryOpen /a.mp4", "volume 64", "resume").
class FakeMediaPlayer : public MediaPlayer {
public:
    explicit FakeMediaPlayer(ManualClock& clock) : clock_(clock) {}

    // The script.
    int openAfterMs = 30;         // -1: the open is never reported
    bool openStarts = true;       // TryOpen's answer
    bool deviceOpens = true;      // openDevice's answer
    int64_t durationUs = 9500000; // of a video; a picture reports 0
    QColor colour = Qt::red;
    Kind kindOpened = Kind::Unknown; // what an open reports the file holds
    QString failure;                 // not empty: the open fails with this reason

    // What happened.
    QStringList calls;
    int volumeNow = 0;
    QSize drawingSize;
    QString chain;
    State stateNow = State::Stopped;

    void reportPosition(int64_t us) {
        positionUs_ = us;
        if (events_.position) events_.position(us);
    }
    void reportEnded() {
        stateNow = State::Ended;
        if (events_.stateChanged) events_.stateChanged(State::Ended);
    }
    int count(const QString& call) const { return int(calls.filter(call).size()); }

    void setEvents(Events events) override { events_ = std::move(events); }
    bool TryOpen(const QString& path, bool paused) override {
        calls << "TryOpen " + path + (paused ? " paused" : "");
        if (!openStarts) return false;
        const bool picture = !path.endsWith(".mp4") && !path.endsWith(".mkv");
        kindNow_ = Kind::Unknown;
        if (openAfterMs >= 0 && !failure.isEmpty())
            clock_.after(openAfterMs, [this] {
                if (events_.failed) events_.failed(failure);
            });
        else if (openAfterMs >= 0)
            clock_.after(openAfterMs, [this, picture] {
                kindNow_ = kindOpened;
                stateNow = State::Paused;
                if (events_.opened) events_.opened(picture ? 0 : durationUs, QSize(64, 36));
                if (events_.frameReady) events_.frameReady();
            });
        return true;
    }
    bool openDevice(const QString& format, const QString& device) override {
        calls << "openDevice " + format + " " + device;
        if (deviceOpens) stateNow = State::Playing;
        return deviceOpens;
    }
    void resume() override {
        calls << "resume";
        stateNow = State::Playing;
    }
    void pause() override {
        calls << "pause";
        stateNow = State::Paused;
    }
    void stopAndWait() override {
        calls << "stopAndWait";
        stateNow = State::Stopped;
    }
    bool seek(int64_t us, bool anyFrame) override {
        calls << QStringLiteral("seek %1 %2").arg(us).arg(anyFrame ? "any" : "key");
        positionUs_ = us;
        return true;
    }
    void stepFrame() override { calls << "stepFrame"; }
    void setVolume(int volume) override {
        if (volume != volumeNow) calls << "volume " + QString::number(volume);
        volumeNow = volume;
    }
    int volume() const override { return volumeNow; }
    void setAudioDevice(const QString& name) override { calls << "audio " + name; }
    void setFilterChain(const QString& text) override {
        chain = text;
        calls << "chain " + text;
    }
    void sendFilterCommand(const QString& f, const QString& c, const QString& a) override {
        calls << "filter " + f + " " + c + " " + a;
    }
    void setAspectRatio(double ratio) override { calls << "aspect " + QString::number(ratio); }
    void setDrawingSize(QSize size) override { drawingSize = size; }
    // A solid picture of the drawing size, once something is open.
    QImage currentFrame() const override {
        if (stateNow == State::Stopped || drawingSize.isEmpty()) return QImage();
        if (frame_.size() != drawingSize || frame_.pixelColor(0, 0) != colour) {
            frame_ = QImage(drawingSize, QImage::Format_RGB32);
            frame_.fill(colour);
        }
        return frame_;
    }
    State state() const override { return stateNow; }
    int64_t position() const override { return positionUs_; }
    int64_t duration() const override { return durationUs; }
    Kind kind() const override { return kindNow_; }

private:
    ManualClock& clock_;
    Events events_;
    int64_t positionUs_ = 0;
    Kind kindNow_ = Kind::Unknown;
    mutable QImage frame_;
};

// The factory of fake players on one manual clock: made[0] and made[1] are
// the picture windows' players, made[2] the camera (in the display's order).
struct FakePlayers {
    ManualClock clock;
    std::vector<FakeMediaPlayer*> made;
    MediaPlayerFactory factory() {
        return [this] {
            auto player = std::make_unique<FakeMediaPlayer>(clock);
            made.push_back(player.get());
            return std::unique_ptr<MediaPlayer>(std::move(player));
        };
    }
};
