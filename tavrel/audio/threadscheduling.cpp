// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/threadscheduling.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <alloca.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace audio {

namespace {

// Raises a thread's scheduling and locks the process's memory. makeRealtime() and raisePriority()
// try the kernel call first and, when it is refused, go through rtkit on the system bus, which has
// its own bounds. The refusal text then carries both reasons, the kernel's and rtkit's. The rest
// reads back a thread's scheduling and touches stack pages ahead of use.
constexpr const char* RtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* RtkitPath = "/org/freedesktop/RealtimeKit1";

std::string limitText(int resource) {
    rlimit l{};
    if (getrlimit(resource, &l) != 0) return "unknown";
    return l.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(l.rlim_cur);
}

// rtkit on the system bus. Calls wait at most a second for the answer.
class Rtkit {
public:
    Rtkit() {
        DBusError e;
        dbus_error_init(&e);
        // A private connection belongs to this object alone, so the destructor may close it;
        // libdbus forbids closing a shared one.
        bus_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &e);
        // libdbus makes a bus connection end the process when the bus goes away, unless this is
        // switched off.
        if (bus_)
            dbus_connection_set_exit_on_disconnect(bus_, false);
        else
            why_ = "no rtkit (no system bus)";
        dbus_error_free(&e);
    }
    ~Rtkit() {
        if (!bus_) return;
        // libdbus wants a private connection closed before its last reference is dropped.
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
    }
    Rtkit(const Rtkit&) = delete;
    Rtkit& operator=(const Rtkit&) = delete;

    // False (and why()) when rtkit does not answer.
    bool property(const char* name, int64_t* value) {
        DBusMessage* m = dbus_message_new_method_call(RtkitName, RtkitPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
        // The append call takes the address of a string pointer, so the constant needs a variable
        // of its own.
        const char* iface = RtkitName;
        if (!m || !dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                            DBUS_TYPE_INVALID))
            return dropped(m);
        DBusMessage* reply = send(m);
        if (!reply) return false;
        DBusMessageIter it, variant;
        bool ok = dbus_message_iter_init(reply, &it) &&
                  dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT;
        if (ok) {
            dbus_message_iter_recurse(&it, &variant);
            const int type = dbus_message_iter_get_arg_type(&variant);
            // Both integer widths are accepted and widened to 64 bits; with another type *value
            // stays untouched and the call fails.
            if (type == DBUS_TYPE_INT32) {
                dbus_int32_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                *value = v;
            } else if (type == DBUS_TYPE_INT64) {
                dbus_int64_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                *value = v;
            } else {
                ok = false;
                why_ = std::string("rtkit's ") + name + " is not a number";
            }
        }
        dbus_message_unref(reply);
        return ok;
    }

    // MakeThreadRealtime(tid, priority) or MakeThreadHighPriority(tid, nice).
    bool call(const char* method, pid_t tid, int type, const void* value) {
        DBusMessage* m = dbus_message_new_method_call(RtkitName, RtkitPath, RtkitName, method);
        dbus_uint64_t thread = dbus_uint64_t(tid);
        if (!m ||
            !dbus_message_append_args(m, DBUS_TYPE_UINT64, &thread, type, value, DBUS_TYPE_INVALID))
            return dropped(m);
        DBusMessage* reply = send(m);
        if (reply) dbus_message_unref(reply);
        return reply != nullptr;
    }

    bool there() const { return bus_ != nullptr; }
    const std::string& why() const { return why_; }

private:
    // Takes null too, since both a failed creation and a failed append end here.
    bool dropped(DBusMessage* m) {
        if (m) dbus_message_unref(m);
        why_ = "out of memory for a message to rtkit";
        return false;
    }
    // Uses up the caller's reference to m, whether or not an answer comes. The caller must unref
    // the reply; null means a timeout or an error answer, with the reason in why_.
    DBusMessage* send(DBusMessage* m) {
        DBusError e;
        dbus_error_init(&e);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, m, 1000, &e);
        dbus_message_unref(m);
        if (!reply) why_ = std::string("rtkit: ") + (e.message ? e.message : "no answer");
        // Only after why_ has copied the text, because this frees e.message.
        dbus_error_free(&e);
        return reply;
    }

    DBusConnection* bus_ = nullptr;
    std::string why_;
};

// rtkit grants only to a process whose RLIMIT_RTTIME is at most its own
// maximum: a real-time thread that runs that long without sleeping is
// stopped rather than left to hang the machine.
bool limitRealtimeRuntime(Rtkit& rtkit) {
    int64_t most = 0;
    if (!rtkit.property("RTTimeUSecMax", &most)) return false;
    rlimit l{};
    getrlimit(RLIMIT_RTTIME, &l);
    if (l.rlim_max != RLIM_INFINITY && l.rlim_max <= rlim_t(most)) return true;
    // The hard limit comes down with the soft one, for the whole process; without privilege it
    // cannot be raised again.
    l.rlim_cur = l.rlim_max = rlim_t(most);
    return setrlimit(RLIMIT_RTTIME, &l) == 0;
}

// Asks rtkit for its bound first and fits the wish to it, so that a request beyond the bound gets
// the best level rtkit offers instead of a refusal.
Grant throughRtkit(pid_t tid, bool realtime, int value, const std::string& direct) {
    Grant g;
    Rtkit rtkit;
    if (!rtkit.there()) {
        g.refusal = direct + "; " + rtkit.why();
        return g;
    }
    int64_t bound = 0;
    const bool ok =
        realtime ? rtkit.property("MaxRealtimePriority", &bound) && limitRealtimeRuntime(rtkit)
                 : rtkit.property("MinNiceLevel", &bound);
    if (ok) {
        if (realtime) {
            // A wish of 80 under a bound of 20 asks for 20.
            dbus_uint32_t priority = dbus_uint32_t(std::min<int64_t>(value, bound));
            g.granted = rtkit.call("MakeThreadRealtime", tid, DBUS_TYPE_UINT32, &priority);
        } else {
            // Lower nice means more priority, so the bound is a floor: a wish of -19 with a bound
            // of -15 asks for -15.
            dbus_int32_t nice = dbus_int32_t(std::max<int64_t>(value, bound));
            g.granted = rtkit.call("MakeThreadHighPriority", tid, DBUS_TYPE_INT32, &nice);
        }
    }
    g.throughRtkit = g.granted;
    if (!g.granted) g.refusal = direct + "; " + rtkit.why();
    return g;
}

} // namespace

bool ThreadScheduling::realtime() const {
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

std::string ThreadScheduling::text() const {
    switch (policy) {
    case SCHED_FIFO:
        return "SCHED_FIFO priority " + std::to_string(priority);
    case SCHED_RR:
        return "SCHED_RR priority " + std::to_string(priority);
    case SCHED_OTHER:
        return "SCHED_OTHER nice " + std::to_string(nice);
    case SCHED_BATCH:
        return "SCHED_BATCH nice " + std::to_string(nice);
    case SCHED_IDLE:
        return "SCHED_IDLE";
    default:
        return "unknown";
    }
}

pid_t currentThreadId() {
    // The kernel's thread id, which the scheduling calls and rtkit take, not a pthread_t.
    return pid_t(syscall(SYS_gettid));
}

ThreadScheduling schedulingOf(pid_t tid) {
    ThreadScheduling s;
    sched_param p{};
    const int policy = sched_getscheduler(tid);
    if (policy < 0 || sched_getparam(tid, &p) != 0) return s;
    // The kernel reports the reset-on-fork flag within the policy; left in, SCHED_FIFO would match
    // no case in text() and realtime() would be false.
    s.policy = policy & ~SCHED_RESET_ON_FORK;
    s.priority = p.sched_priority;
    // -1 is a valid nice level as well as getpriority()'s error value, so only errno, cleared
    // beforehand, tells them apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid)); // Linux: one thread
    s.nice = errno == 0 ? nice : 0;
    return s;
}

ThreadScheduling currentScheduling() {
    return schedulingOf(currentThreadId());
}

Grant makeRealtime(pid_t tid, int priority) {
    sched_param p{};
    p.sched_priority = priority;
    // Children (velmora, tools) start at normal priority.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0)
        return {true, false, {}};
    const std::string direct = std::string("SCHED_FIFO refused (") + std::strerror(errno) +
                               ", real-time priority limit " + limitText(RLIMIT_RTPRIO) + ")";
    return throughRtkit(tid, true, priority, direct);
}

Grant raisePriority(pid_t tid, int nice) {
    // Threads and programs it starts later begin at nice 0 again.
    sched_param none{};
    // This also takes a real-time thread back to SCHED_OTHER, where the nice level counts.
    sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &none);
    if (setpriority(PRIO_PROCESS, id_t(tid), nice) == 0) return {true, false, {}};
    const std::string direct = "nice " + std::to_string(nice) + " refused (" +
                               std::strerror(errno) + ", nice limit " + limitText(RLIMIT_NICE) +
                               ")";
    return throughRtkit(tid, false, nice, direct);
}

// Capability CAP_IPC_LOCK (bit 14) in the effective set: no limit applies.
static bool mayLockWithoutLimit() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    unsigned long long caps = 0;
    // A line longer than the buffer arrives in pieces, which do no harm as the match must begin
    // with "CapEff:". If none matches, caps stays 0 and the answer is no.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "CapEff: %llx", &caps) == 1) break;
    std::fclose(f);
    return (caps >> 14) & 1;
}

Grant lockProcessMemory() {
    // The first call decides for the process; later or simultaneous callers wait for it and get a
    // copy of the same outcome.
    static std::once_flag once;
    static Grant outcome;
    std::call_once(once, [] {
        rlimit l{};
        getrlimit(RLIMIT_MEMLOCK, &l);
        // Under a finite limit MCL_FUTURE would make later allocations fail once the limit was
        // reached, so locking is not even tried.
        if (l.rlim_cur != RLIM_INFINITY && !mayLockWithoutLimit()) {
            outcome.refusal = "memory not locked (locked memory limit " +
                              std::to_string(l.rlim_cur / 1024) + " KiB, not unlimited)";
            return;
        }
        // MCL_ONFAULT locks each page when it is first touched, so large reservations such as
        // thread stacks do not take up memory in full.
        if (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0) {
            outcome.granted = true;
            return;
        }
        outcome.refusal = std::string("memory not locked (") + std::strerror(errno) + ")";
    });
    return outcome;
}

// Writes one byte in every 4096 so that the stack pages are mapped before they are needed: 65536
// bytes take 16 writes. The writes are volatile, or the compiler could drop them. The size must
// fit in what is left of the calling thread's stack.
void touchStack(size_t bytes) {
    auto* page = static_cast<volatile char*>(alloca(bytes));
    for (size_t i = 0; i < bytes; i += 4096)
        page[i] = 0;
}

// The three limits named here are the ones makeRealtime(), lockProcessMemory() and raisePriority()
// meet, in that order.
std::string howToAllowRealtime() {
    return "to allow it, add the user to the group audio (adduser USER audio) with "
           "\"@audio - rtprio 95\", \"@audio - memlock unlimited\" and \"@audio - nice -19\" in "
           "/etc/security/limits.d/audio.conf (the jackd2 package offers it), or run rtkit, "
           "then log in again";
}

} // namespace audio
