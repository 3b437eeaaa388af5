// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/jackserver.h"

#include "common/inifile.h"
#include "common/threadhandoff.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

void quiet(const char*) {}

constexpr int PoolSize = 6;

// True once a client can join the server `name`.
bool answers(const QString& name) {
    jack_status_t status{};
    const std::string probe = testClientName("probe");
    jack_client_t* c =
        jack_client_open(probe.c_str(), JackOptions(JackNoStartServer | JackServerName), &status,
                         name.toLocal8Bit().constData());
    if (!c) return false;
    jack_client_close(c);
    return true;
}

// True when a thread of this process may take SCHED_FIFO at the server's
// priority (10, jackd's default): asked on a thread that then ends.
bool mayRunRealtime() {
    bool may = false;
    std::thread([&may] {
        sched_param p{};
        p.sched_priority = 10;
        may = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    }).join();
    return may;
}

} // namespace

JackServer::JackServer(int period, int rate) : period_(period) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const QString jackd = QStandardPaths::findExecutable(QStringLiteral("jackd"));
    if (jackd.isEmpty()) {
        whyNot_ = QStringLiteral("jackd is not installed (package jackd2)");
        return;
    }
    // JACK keeps at most eight servers in its registry, and a server that was
    // killed keeps its entry until a server of the same name starts: so the
    // names come from a small pool, each held by one test through a lock file
    // (which a test that died leaves to the next). When more tests want a
    // server than the pool holds (many cores, or ctest told to run more at
    // once), a test waits for a name to come free rather than skip.
    QDeadlineTimer limit(std::chrono::minutes(10));
    bool tried = false;
    while (name_.isEmpty() && !tried) {
        for (int slot = 1; slot <= PoolSize && name_.isEmpty(); ++slot) {
            const QString name = QStringLiteral("tavrel-test-%1").arg(slot);
            auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(name + ".lock"));
            lock->setStaleLockTime(0);       // held as long as its test lives, however long
            if (!lock->tryLock(0)) continue; // another test's server
            tried = true;
            start(jackd, name, rate);
            if (!name_.isEmpty()) lock_ = std::move(lock);
        }
        if (tried) break;
        if (limit.hasExpired()) {
            whyNot_ = QStringLiteral("every test server name stayed taken for 10 minutes");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void JackServer::start(const QString& jackd, const QString& name, int rate) {
    if (answers(name)) {
        whyNot_ = "a server named " + name + " runs outside the tests";
        return;
    }
    realtime_ = mayRunRealtime();
    QStringList args{realtime_ ? "-R" : "--no-realtime",
                     "-n",
                     name,
                     "-d",
                     "dummy",
                     "-r",
                     QString::number(rate),
                     "-p",
                     QString::number(period_)};
    // A test program that dies (a sanitizer report ends it at once) takes its
    // server with it, rather than leaving it to fill JACK's registry.
    QString program = jackd;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (!setpriv.isEmpty()) {
        args = QStringList{"--pdeathsig", "KILL", "--", jackd} + args;
        program = setpriv;
    }
    if (!jackd_.start(program, args)) {
        whyNot_ = "jackd cannot start";
        return;
    }
    QDeadlineTimer limit(20000);
    while (!limit.hasExpired() && jackd_.running()) {
        if (answers(name)) {
            name_ = name;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    whyNot_ = "jackd did not answer: " + jackd_.output().trimmed();
    jackd_.signal(SIGKILL);
    jackd_.waitForFinished(5000);
}

JackServer::~JackServer() {
    if (!jackd_.running()) return;
    if (frozen_) jackd_.signal(SIGCONT);
    jackd_.signal(SIGTERM);
    if (!jackd_.waitForFinished(10000)) {
        jackd_.signal(SIGKILL);
        jackd_.waitForFinished(5000);
    }
}

void JackServer::useInThisProcess() const {
    setenv("JACK_DEFAULT_SERVER", name_.toLocal8Bit().constData(), 1);
}

QProcessEnvironment JackServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), name_);
    return env;
}

void JackServer::kill() {
    jackd_.signal(SIGKILL);
    jackd_.waitForFinished(10000);
}

void JackServer::freeze(bool frozen) {
    if (!jackd_.running() || frozen == frozen_) return;
    jackd_.signal(frozen ? SIGSTOP : SIGCONT);
    frozen_ = frozen;
}

QString JackServer::clientName(const QString& base) const {
    return QString::fromStdString(testClientName(base.toStdString()));
}

void JackServer::nameClientsIn(const QString& settingsFile) const {
    IniFile(settingsFile).writeString("Settings", "JackClientName", clientName("tavrel"));
}

std::string testClientName(const std::string& base) {
    return base + "-" + std::to_string(::getpid());
}

JackRecorder::JackRecorder(int channels, std::string from)
    : from_(from.empty() ? testClientName("tavrel") + ":" : std::move(from)) {
    jack_status_t status{};
    client_ = jack_client_open(testClientName("recorder").c_str(), JackNoStartServer, &status);
    if (!client_) return;
    for (int i = 0; i < channels; ++i) {
        const std::string name = "in_" + std::to_string(i + 1);
        ports_.push_back(
            jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    rate_ = int(jack_get_sample_rate(client_));
    usecsPerFrame_ = 1e6 / double(rate_);
    crossings_ = std::make_unique<std::atomic<uint32_t>[]>(ToneCycles);
    jack_set_process_callback(client_, &JackRecorder::process, this);
    if (jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackRecorder::~JackRecorder() {
    if (client_) jack_client_close(client_);
}

bool JackRecorder::connect() {
    if (!client_) return false;
    for (size_t i = 0; i < ports_.size(); ++i) {
        const std::string source = from_ + "out_" + std::to_string(i + 1);
        const int r = jack_connect(client_, source.c_str(), jack_port_name(ports_[i]));
        if (r != 0 && r != EEXIST) return false;
    }
    return true;
}

std::vector<std::string> JackRecorder::connectionsOf(const std::string& port) const {
    std::vector<std::string> names;
    jack_port_t* p = client_ ? jack_port_by_name(client_, port.c_str()) : nullptr;
    if (!p) return names;
    const char** all = jack_port_get_all_connections(client_, p);
    for (const char** c = all; c && *c; ++c)
        names.emplace_back(*c);
    jack_free(all);
    return names;
}

int64_t JackRecorder::now() const {
    return int64_t(jack_get_time());
}

void JackRecorder::resetSound() {
    firstSoundUsecs_ = -1;
    firstSound_ = -1;
    lastSound_ = -1;
}

// The process thread touches the kept samples only while a keep is under
// way (Keeping), so keep() may make them anew before and after.
void JackRecorder::keep(size_t frames) {
    keptSamples_.assign(ports_.size(), {});
    for (auto& k : keptSamples_)
        k.reserve(frames);
    keptFrom_ = -1;
    toKeep_ = frames;
    keepState_.store(Keeping, std::memory_order_release);
}

// On the process thread: the next frames of a keep().
void JackRecorder::keepFrom(uint32_t frames, int64_t cycle) {
    if (keepState_.load(std::memory_order_acquire) != Keeping) return;
    if (keptFrom_ < 0) keptFrom_ = cycle;
    for (size_t c = 0; c < ports_.size(); ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(ports_[c], frames));
        handOffAcquire(in);
        std::vector<float>& k = keptSamples_[c];
        k.insert(k.end(), in, in + std::min<size_t>(frames, toKeep_ - k.size()));
        handOffRelease(in);
    }
    if (keptSamples_.empty() || keptSamples_[0].size() >= toKeep_)
        keepState_.store(Kept, std::memory_order_release);
}

int JackRecorder::process(uint32_t frames, void* self) {
    auto* r = static_cast<JackRecorder*>(self);
    const int64_t started = int64_t(jack_get_time());
    const int64_t cycle = r->cycles_.load();
    uint32_t expected = 0;
    if (!r->firstLength_.compare_exchange_strong(expected, frames) && expected != frames) ++r->odd_;
    uint32_t first = frames; // the first frame with sound in this cycle
    for (jack_port_t* p : r->ports_) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(p, frames));
        handOffAcquire(in); // written by the engine's client earlier in this cycle
        for (uint32_t i = 0; i < first; ++i)
            if (in[i] != 0.0f) first = i;
        handOffRelease(in);
    }
    if (cycle < ToneCycles && !r->ports_.empty()) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(r->ports_[0], frames));
        handOffAcquire(in);
        uint32_t up = 0;
        bool sound = false;
        for (uint32_t i = 0; i < frames; ++i) {
            sound = sound || in[i] != 0.0f;
            up += r->lastSample_ <= 0.0f && in[i] > 0.0f;
            r->lastSample_ = in[i];
        }
        handOffRelease(in);
        r->crossings_[size_t(cycle)].store(sound ? 1 + 2 * up : 0, std::memory_order_relaxed);
    }
    if (first < frames) {
        int64_t none = -1;
        if (r->firstSound_.compare_exchange_strong(none, cycle))
            r->firstSoundUsecs_ = started + int64_t(first * r->usecsPerFrame_);
        r->lastSound_ = cycle;
    }
    r->keepFrom(frames, cycle);
    r->cycles_ = cycle + 1;
    return 0;
}

std::vector<double> JackRecorder::tones(int minCycles) const {
    const int64_t recorded = std::min<int64_t>(cycles_.load(), ToneCycles);
    const double frames = double(firstLength_.load());
    std::vector<double> heard;
    int64_t runStart = -1, up = 0;
    for (int64_t c = 0; c <= recorded; ++c) {
        const uint32_t v = c < recorded ? crossings_[size_t(c)].load(std::memory_order_relaxed) : 0;
        if (v != 0) {
            if (runStart < 0) runStart = c, up = 0;
            up += (v - 1) / 2;
        } else if (runStart >= 0) {
            if (c - runStart >= minCycles)
                heard.push_back(double(up) * rate_ / ((c - runStart) * frames));
            runStart = -1;
        }
    }
    return heard;
}

bool JackRecorder::waitFor(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer limit(limitMs);
    while (!done()) {
        if (limit.hasExpired()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
