// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiotypes.h"
#include "tavrel/audio/lateperiodslot.h"
#include "tavrel/audio/threadscheduling.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Sound output. Contract of every AudioDevice:
// - open() opens the output once, for float samples with up to eight
//   interleaved channels and a period of about `periodFrames` frames. With
//   `rate` 0 the device runs at its own rate (the sound server's, the card's);
//   with a rate it runs at that one, converting only where the output itself
//   offers it, or fails. It returns false (with a reason) when the output
//   cannot be opened; nothing is called back then.
// - rate() and periodFrames() are what was obtained: `render` is asked for
//   periods of that length at that rate.
// - After a successful open() the device calls `render` for every period
//   from its own thread (NullDevice: from render(), on the caller's thread),
//   asking for exactly `frames` frames. Calls never overlap. The callback
//   must fill the buffer and return quickly: no allocation, no blocking.
// - close() returns only when no call of `render` is running and none will
//   follow. The destructor closes.
// - channels() is the count actually opened (the card's speakers, at most 8).
//   It is set before `render` is first called and stays while open: render
//   reads it on the device's thread.
// - A device whose output goes away while open (a sound server that stops)
//   turns lost(), calls the notice handler once with Lost from its own thread
//   (the handler may only set flags and queue) and plays nothing more. A
//   render already running as it went may still finish (the engine waits
//   for it before it takes the card's mixers over); no other follows.
//   close() still works. A device that can tell a missed
//   period (an xrun) counts it in xruns() and calls the handler with Xrun the same way.
// - A device that mixes on a thread of its own asks for real-time scheduling
//   for it in open() (JACK: the server decides) and, on that thread before its
//   first period, touches the stack the render needs, notes the scheduling it
//   runs at (mixScheduling()) and calls the handler with Scheduling.
namespace audio {

struct DeviceInfo {
    std::string name;
    bool isDefault = false;
};

class AudioDevice {
public:
    using RenderFn = std::function<void(float* out, int frames)>;
    virtual ~AudioDevice() = default;
    virtual bool open(int periodFrames, int rate, RenderFn render, std::string* error) = 0;
    virtual void close() = 0;
    virtual int channels() const = 0;
    virtual int periodFrames() const = 0;
    virtual int rate() const = 0;
    // True when the caller pulls the sound by hand (NullDevice); the engine
    // then decodes on the pulling thread instead of on its worker thread, so
    // that runs are deterministic.
    virtual bool pullsByHand() const { return false; }

    // What a device tells from its own thread: its output went away, or it
    // missed a period.
    enum class Notice { Lost, Xrun, Scheduling };
    using NoticeFn = void (*)(void* user, Notice what);
    // Set before open().
    void setNoticeHandler(NoticeFn fn, void* user) {
        onNotice_ = fn;
        noticeUser_ = user;
    }
    virtual bool lost() const { return false; }
    // Periods the output missed since open() (xruns its server reported);
    // 0 where the output cannot tell.
    virtual int64_t xruns() const { return 0; }
    // Of those, the periods that our own mixing made late: the processor
    // time one render took (at most as long as the render lasted: a thread
    // clock that runs ahead counts for nothing) was longer than the period.
    // So preemption by other programs does not count; on a virtual machine,
    // time that the host takes from the processor does, as the guest cannot
    // see it. And the largest share of a period one render took, in percent.
    // 0 where the output cannot tell.
    virtual int64_t lateRenders() const { return 0; }
    virtual double worstRenderPercent() const { return 0.0; }
    // The last of those periods, when and where it ran; false while there was
    // none or where the output cannot tell.
    virtual bool lastLatePeriod(LatePeriod*) const { return false; }
    // Why the output went away; empty while it has not.
    virtual std::string lostReason() const { return {}; }
    // The scheduling of the mixing thread, once it has told it; false before
    // and for a device without a thread of its own.
    bool mixScheduling(ThreadScheduling* out) const { return scheduling_.load(out); }
    // Main thread, after open(): why the mixing thread did not get the
    // real-time scheduling it asked for; empty when it got it or did not ask.
    const std::string& schedulingRefusal() const { return schedulingRefusal_; }
    // True where the scheduling is the sound server's (JACK), not asked for.
    virtual bool serverSchedules() const { return false; }

protected:
    void report(Notice what) {
        if (onNotice_) onNotice_(noticeUser_, what);
    }
    // Main thread: asks for real-time scheduling for the mixing thread `tid`,
    // unless it has it already (SDL drivers whose sound server calls back
    // from its own real-time thread: it is left as the server made it).
    void askRealtime(pid_t tid) {
        if (!schedulingOf(tid).realtime())
            schedulingRefusal_ = makeRealtime(tid, MixPriority).refusal;
    }
    void refuseRealtime(std::string why) { schedulingRefusal_ = std::move(why); }
    // On the mixing thread, before its first period: the stack is touched,
    // the scheduling noted and told.
    void settleMixThread() {
        touchStack();
        scheduling_.store(currentScheduling());
        report(Notice::Scheduling);
    }
    void forgetScheduling() {
        scheduling_.clear();
        schedulingRefusal_.clear();
    }

private:
    SchedulingSlot scheduling_;
    std::string schedulingRefusal_;
    NoticeFn onNotice_ = nullptr;
    void* noticeUser_ = nullptr;
};

// A device nobody hears: tests and benchmarks pull its sound with render().
class NullDevice : public AudioDevice {
public:
    // fixedPeriod > 0: the period whatever open() asks for (a device that
    // has its own period, as a benchmark wants it). ownRate: the rate it runs
    // at when open() leaves the choice to it.
    explicit NullDevice(int channels = 2, int fixedPeriod = 0, int ownRate = DefaultMixRate)
        : channels_(channels), fixedPeriod_(fixedPeriod), ownRate_(ownRate), rate_(ownRate) {}
    bool open(int periodFrames, int rate, RenderFn render, std::string* error) override;
    void close() override { render_ = nullptr; }
    int channels() const override { return channels_; }
    int periodFrames() const override { return period_; }
    int rate() const override { return rate_; }
    bool pullsByHand() const override { return true; }

    // Pulls `frames` frames in periods; returns them interleaved.
    const std::vector<float>& render(int frames);
    // Frames pulled since open().
    int64_t framesRendered() const { return rendered_; }
    // Plays the output going away (a test's sound server stopping): lost()
    // turns true and the notice handler is told. render() still works.
    void loseOutput() {
        lost_.store(true);
        report(Notice::Lost);
    }
    bool lost() const override { return lost_.load(); }
    // Plays a missed period: xruns() counts it, lateRenders() and
    // lastLatePeriod() too when our mixing made it late, and the notice
    // handler is told.
    void missPeriod(const LatePeriod* byOurMixing = nullptr) {
        if (byOurMixing) {
            lastLate_.store(*byOurMixing);
            late_.fetch_add(1);
        }
        xruns_.fetch_add(1);
        report(Notice::Xrun);
    }
    int64_t xruns() const override { return xruns_.load(); }
    int64_t lateRenders() const override { return late_.load(); }
    bool lastLatePeriod(LatePeriod* p) const override { return lastLate_.load(p); }

private:
    std::atomic<bool> lost_{false};
    std::atomic<int64_t> xruns_{0}, late_{0};
    LatePeriodSlot lastLate_;
    int channels_;
    int fixedPeriod_;
    int ownRate_;
    int rate_;
    int period_ = 256;
    int64_t rendered_ = 0;
    RenderFn render_;
    std::vector<float> out_;
};

// The cards a backend offers, and a way to open one.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual std::vector<DeviceInfo> list() = 0;
    // index into list(); nullptr when it cannot be made.
    virtual std::unique_ptr<AudioDevice> create(int index) = 0;
};

// Null devices with the given speaker counts; keeps a pointer to each device
// made so that tests can pull it.
class NullBackend : public DeviceBackend {
public:
    explicit NullBackend(std::vector<int> speakers = {2}, int fixedPeriod = 0,
                         int ownRate = DefaultMixRate)
        : speakers_(std::move(speakers)), fixedPeriod_(fixedPeriod), ownRate_(ownRate) {}
    std::vector<DeviceInfo> list() override;
    std::unique_ptr<AudioDevice> create(int index) override;
    NullDevice* device(int index) const;

private:
    std::vector<int> speakers_;
    int fixedPeriod_;
    int ownRate_;
    std::vector<NullDevice*> made_;
};

} // namespace audio
