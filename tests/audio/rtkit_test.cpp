// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time scheduling through rtkit, where the process itself may not take
// it: a private message bus (dbus-daemon) given as the system bus, a stand-in
// for rtkit on it that grants as rtkit does (and records what it was asked),
// and a child process without the rights to ask directly.
#include "support/runprogram.h"
#include "support/testdir.h"
#include "tavrel/audio/threadscheduling.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <atomic>
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace audio;

namespace {

// Runs one test program as two processes that meet on a private bus. The parent starts the daemon,
// answers on it from a FakeRtkit thread, then starts its own executable again with environment
// variables that point the child at that bus and turn its skipped test into a real one. The child
// gives up its rights and asks for scheduling; each request reaches the serving thread, which
// applies it to the child's thread by id and records it. The parent judges by exit status, output
// and the recorded calls.
constexpr const char* Name = "org.freedesktop.RealtimeKit1";

// rtkit's part: its limits as properties, and the two calls, carried out on
// the caller's thread (this process may: the test runs as root).
class FakeRtkit {
public:
    // The thread starts only when connecting, registering and taking the name have all succeeded,
    // so ok() need only ask whether it is joinable. DO_NOT_QUEUE makes a name that is already
    // owned fail at once instead of waiting for it.
    explicit FakeRtkit(const std::string& address) {
        DBusError e;
        dbus_error_init(&e);
        bus_ = dbus_connection_open_private(address.c_str(), &e);
        if (bus_ && dbus_bus_register(bus_, &e) &&
            dbus_bus_request_name(bus_, Name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) ==
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            thread_ = std::thread([this] { serve(); });
        dbus_error_free(&e);
    }
    // The thread is joined before the connection is closed, because serve() uses bus_ until it
    // sees stop_. A private connection must be closed by its owner before the last unref.
    ~FakeRtkit() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (bus_) {
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
    }
    bool ok() const { return thread_.joinable(); }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void serve() {
        while (!stop_) {
            // Waits at most 20 ms for traffic, so a quiet bus does not keep the loop from seeing
            // stop_.
            dbus_connection_read_write(bus_, 20);
            // One read can bring several messages, so the queue is drained. A popped message
            // belongs to the caller, hence the unref.
            while (DBusMessage* m = dbus_connection_pop_message(bus_)) {
                answer(m);
                dbus_message_unref(m);
            }
        }
    }
    void answer(DBusMessage* m) {
        DBusMessage* r = nullptr;
        if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get"))
            r = property(m);
        else if (dbus_message_is_method_call(m, Name, "MakeThreadRealtime") ||
                 dbus_message_is_method_call(m, Name, "MakeThreadHighPriority"))
            r = grant(m);
        // Messages that are neither of these calls, such as the bus's own signals, get no reply.
        if (!r) return;
        dbus_connection_send(bus_, r, nullptr);
        dbus_connection_flush(bus_);
        dbus_message_unref(r);
    }
    DBusMessage* property(DBusMessage* m) {
        const char *iface = nullptr, *name = nullptr;
        if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                   DBUS_TYPE_INVALID))
            return nullptr;
        DBusMessage* r = dbus_message_new_method_return(m);
        DBusMessageIter it, v;
        dbus_message_iter_init_append(r, &it);
        // The variant's signature must match the type appended: this property is a 64-bit "x", the
        // others a 32-bit "i".
        if (std::string(name) == "RTTimeUSecMax") {
            const dbus_int64_t most = 200000;
            dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "x", &v);
            dbus_message_iter_append_basic(&v, DBUS_TYPE_INT64, &most);
        } else {
            const dbus_int32_t value = std::string(name) == "MaxRealtimePriority" ? 20 : -15;
            dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "i", &v);
            dbus_message_iter_append_basic(&v, DBUS_TYPE_INT32, &value);
        }
        dbus_message_iter_close_container(&it, &v);
        return r;
    }
    DBusMessage* grant(DBusMessage* m) {
        const bool realtime = dbus_message_is_method_call(m, Name, "MakeThreadRealtime");
        dbus_uint64_t tid = 0;
        dbus_uint32_t priority = 0;
        dbus_int32_t nice = 0;
        const bool read =
            realtime ? dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32,
                                             &priority, DBUS_TYPE_INVALID)
                     : dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_INT32,
                                             &nice, DBUS_TYPE_INVALID);
        // With a null new limit prlimit only reads. Taken before the grant, the value shows
        // whether the caller had limited its real-time CPU time before it asked.
        rlimit rttime{};
        prlimit(pid_t(tid), RLIMIT_RTTIME, nullptr, &rttime);
        sched_param p{};
        p.sched_priority = int(priority);
        // Unreadable arguments stop here: tid would still be 0, which these system calls take as
        // the calling thread itself.
        const bool done = read && (realtime ? sched_setscheduler(pid_t(tid), SCHED_FIFO, &p) == 0
                                            : setpriority(PRIO_PROCESS, id_t(tid), nice) == 0);
        {
            // Recorded before the reply is sent, and also when refused, so a caller that has its
            // answer is already in the list.
            std::lock_guard lock(mutex_);
            calls_.push_back(realtime ? "MakeThreadRealtime " + std::to_string(priority) +
                                            " rttime " + std::to_string(rttime.rlim_max)
                                      : "MakeThreadHighPriority " + std::to_string(nice));
        }
        return done ? dbus_message_new_method_return(m)
                    : dbus_message_new_error(m, DBUS_ERROR_ACCESS_DENIED, "refused");
    }

    DBusConnection* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace

// The child's part (this test program run again by the test below): without
// CAP_SYS_NICE and with both limits 0, the direct requests fail and rtkit is
// asked.
TEST(Rtkit, ChildPartAsksThroughRtkit) {
    if (!getenv("TAVREL_RTKIT_CHILD")) GTEST_SKIP() << "run by the test below";
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface fills two 32-bit halves; CAP_SYS_NICE is bit 23, in
    // the first. Reading the current sets first leaves the other capabilities as they were.
    __user_cap_data_struct caps[2]{};
    syscall(SYS_capget, &header, caps);
    caps[0].effective &= ~(1u << CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, caps), 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    setrlimit(RLIMIT_NICE, &none);
    const Grant rt = makeRealtime(currentThreadId(), MixPriority);
    EXPECT_TRUE(rt.granted && rt.throughRtkit) << rt.refusal;
    const ThreadScheduling s = currentScheduling();
    EXPECT_EQ(s.policy, SCHED_FIFO);
    EXPECT_EQ(s.priority, MixPriority);
    rlimit rttime{};
    getrlimit(RLIMIT_RTTIME, &rttime);
    EXPECT_EQ(rttime.rlim_max, 200000u) << "rtkit's RTTimeUSecMax";
    // Back to normal, then the nice value the same way.
    sched_param p{};
    // The nice value counts only under a normal policy, so the thread leaves SCHED_FIFO first.
    sched_setscheduler(0, SCHED_OTHER, &p);
    const Grant nice = raisePriority(currentThreadId(), DecoderNice);
    EXPECT_TRUE(nice.granted && nice.throughRtkit) << nice.refusal;
    EXPECT_EQ(currentScheduling().nice, DecoderNice);
}

TEST(Rtkit, AProcessThatMayNotAskDirectlyGetsRealtimeAndNiceThroughRtkit) {
    if (geteuid() != 0) GTEST_SKIP() << "the stand-in for rtkit needs root to grant";
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    TestDir dir;
    const std::string address = "unix:path=" + dir.path("bus").toStdString();
    ChildProgram bus;
    ASSERT_TRUE(bus.start(daemon, {"--session", "--nofork", "--nopidfile",
                                   QString::fromStdString("--address=" + address)}));
    // The socket's file appears once the daemon listens; connecting earlier would fail. After 20 s
    // the test goes on and ok() reports the failure.
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(dir.path("bus")) && t.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FakeRtkit rtkit(address);
    ASSERT_TRUE(rtkit.ok()) << bus.output().toStdString();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    setenv("TAVREL_RTKIT_CHILD", "1", 1);
    ChildProgram child;
    const bool started =
        child.start(QFile::symLinkTarget("/proc/self/exe"), {"--gtest_filter=Rtkit.ChildPart*"});
    // Cleared before the assertion, so that a failed start does not leave them set for later tests
    // in this process.
    unsetenv("TAVREL_RTKIT_CHILD");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(started);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0)
        << child.output().toStdString();
    // A skipped test also exits with 0, but then the count of passed tests is 0, so this line
    // proves the child's part ran.
    EXPECT_TRUE(child.output().contains("[  PASSED  ] 1 test")) << child.output().toStdString();
    // The child's own values, within the limits served: 8 is under 20 and -10 is above -15. The
    // 200000 is RTTimeUSecMax, taken over as the hard limit before the request.
    const std::vector<std::string> expected{"MakeThreadRealtime 8 rttime 200000",
                                            "MakeThreadHighPriority -10"};
    EXPECT_EQ(rtkit.calls(), expected);
}
