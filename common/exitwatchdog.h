// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ends the program at a deadline once its close has saved what it must, for a
// teardown that hangs: a peer that never answers, a player gone quiet, a
// device call that does not return. The watchdog runs on a thread of its own,
// so a main thread held anywhere cannot stop it.
//
// What must never be cut (the settings and the show's backup being written)
// runs under an ExitWatchdog::Hold; at the deadline the watchdog waits for it
// and ends the program right after.
namespace ExitWatchdog {

// Starts the count (the first call only): `ms` from now the program ends
// with `status`, saying so on standard error.
void arm(int ms, int status = 0);
bool armed();

// For a signal handler that would end the program at once: while a Hold is
// held, the end waits for it (true: it will end the program with `status`
// when the last Hold goes). Safe in a signal handler.
bool endAfterHolds(int status);

class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

} // namespace ExitWatchdog
