// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "support/runprogram.h"

#include <QLockFile>
#include <QProcessEnvironment>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A private JACK server for tests and benchmarks: jackd on the dummy driver
// (no sound card), real-time (jackd -R) where this process may use real-time
// scheduling and --no-realtime elsewhere (realtime() says which), under a
// server name of its own
// ("tavrel-test-N", the first one free), so that tests run side by side.
//
//   JackServer server(256);                    // period in frames
//   if (!server.running()) GTEST_SKIP() << server.whyNot();
//   server.useInThisProcess();                 // JACK_DEFAULT_SERVER here
//   server.nameClientsIn(ini);                 // a program's JackClientName
//   JackRecorder rec(2);                       // listens to the program's out_1..2
//   ... rec.waitFor([&] { return rec.firstSoundCycle() >= 0; }, 10000);
//   server.pause(); server.resume();           // the server hangs (SIGSTOP), goes on
//   server.kill();                             // the server dies (SIGKILL)
//
// The server is stopped when the object goes.
//
// Client names: libjack binds a socket named after the client alone (whatever
// its server) while the client opens, so two tests that open clients of one
// name at the same moment on their own servers take each other's socket and
// one is refused after a long wait. Every client of a test, the program's
// included, therefore carries the test program's process id:
// clientName("tavrel") is "tavrel-<pid>" (the same for the whole process, so
// a configuration that names it, as ALSA's JACK plugin keeps it, stays right).
class JackServer {
public:
    explicit JackServer(int period = 256, int rate = 44100);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return !name_.isEmpty(); }
    // Why it is not running: jackd missing or not answering.
    QString whyNot() const { return whyNot_; }
    QString name() const { return name_; }
    int period() const { return period_; }
    // True when the server was started real-time.
    bool realtime() const { return realtime_; }
    // JACK_DEFAULT_SERVER set to this server for this process's clients.
    void useInThisProcess() const;
    // The system environment with JACK_DEFAULT_SERVER set, for programs.
    QProcessEnvironment environment() const;
    // Ends the server at once, as a crash would.
    void kill();
    // Stops the server where it is (SIGSTOP), as a server that hangs, and
    // lets it go on (SIGCONT). The destructor lets a stopped server go on.
    void freeze(bool frozen);
    void pause() { freeze(true); }
    void resume() { freeze(false); }
    // `base` made unique among the servers that run side by side.
    QString clientName(const QString& base) const;
    // Writes JackClientName (clientName("tavrel")) into a program's settings.
    void nameClientsIn(const QString& settingsFile) const;

private:
    void start(const QString& jackd, const QString& name, int rate);

    ChildProgram jackd_;
    std::unique_ptr<QLockFile> lock_;
    QString name_;
    QString whyNot_;
    int period_;
    bool realtime_ = false;
    bool frozen_ = false;
};

// `base` with this process's id ("tavrel-1234"): the name for a client of a
// test (see JackServer).
std::string testClientName(const std::string& base);

// A JACK client testClientName("recorder") with input ports in_1..in_N that records, cycle
// by cycle, where sound was heard. Its ports are connected to `from` +
// "out_1".."out_N" (empty `from`: the ports of the program's client,
// testClientName("tavrel")) once those exist; the recording counts from
// activation. Everything it reports is read from the test's thread.
class JackRecorder {
public:
    explicit JackRecorder(int channels = 2, std::string from = {});
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool ok() const { return client_ != nullptr; }
    // Connects to the source's ports; false when they are not there (yet).
    bool connect();
    // The ports that `port` (a full name) is connected to.
    std::vector<std::string> connectionsOf(const std::string& port) const;
    // Cycles recorded so far (the one running is not counted).
    int64_t cycles() const { return cycles_.load(); }
    // The first and last cycle in which any sample was not zero; -1: none.
    int64_t firstSoundCycle() const { return firstSound_.load(); }
    int64_t lastSoundCycle() const { return lastSound_.load(); }
    // When the first non-zero sample was heard, in JACK's clock (us): the
    // moment the recorder got the cycle that holds it, plus the sample's place
    // in that cycle; -1: none. now() is the same clock at the call.
    int64_t firstSoundUsecs() const { return firstSoundUsecs_.load(); }
    int64_t now() const;
    // Cycles that had a different length from the first one.
    int64_t oddCycles() const { return odd_.load(); }
    // Forgets where sound was heard (the cycle count goes on).
    void resetSound();
    // The tones heard on the first channel, in order: each stretch of sound
    // between silent cycles that lasts at least `minCycles` cycles, as its
    // frequency in Hz (upward zero crossings over its length). Counts the
    // first ToneCycles cycles.
    std::vector<double> tones(int minCycles) const;
    static constexpr int ToneCycles = 1 << 16;
    // Keeps the next `frames` frames of every input, from the start of the
    // next cycle; kept() once they are all there. Then samples(channel) holds
    // them and keptFromCycle() the cycle of the first one. Not again while a
    // keep is under way.
    void keep(size_t frames);
    bool kept() const { return keepState_.load(std::memory_order_acquire) == Kept; }
    const std::vector<float>& samples(int channel) const { return keptSamples_[size_t(channel)]; }
    int64_t keptFromCycle() const { return keptFrom_; }
    // Waits (running no event loop) until `done` holds; false after limitMs.
    static bool waitFor(const std::function<bool()>& done, int limitMs);

private:
    static int process(uint32_t frames, void* self);
    void keepFrom(uint32_t frames, int64_t cycle);

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::string from_;
    std::atomic<int64_t> cycles_{0};
    std::atomic<int64_t> firstSound_{-1};
    std::atomic<int64_t> lastSound_{-1};
    std::atomic<int64_t> firstSoundUsecs_{-1};
    double usecsPerFrame_ = 0;
    std::atomic<int64_t> odd_{0};
    std::atomic<uint32_t> firstLength_{0};
    // Per cycle: 0 silent, else 1 + twice its upward zero crossings.
    std::unique_ptr<std::atomic<uint32_t>[]> crossings_;
    float lastSample_ = 0; // the process thread's own
    int rate_ = 0;
    std::vector<std::vector<float>> keptSamples_; // made by keep(), filled by process
    size_t toKeep_ = 0;
    int64_t keptFrom_ = -1;
    enum KeepState { Idle, Keeping, Kept };
    std::atomic<int> keepState_{Idle};
};
