// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program runs headless unless told otherwise: Qt offscreen, SDL
// sound to its dummy driver, JACK clients to a server name nobody runs (a
// test that wants JACK starts its own server). Set before main(), so it holds however the
// program is started (ctest, by hand, a debugger).
#include <cstdlib>

namespace {
const bool headless = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("JACK_DEFAULT_SERVER", "tavrel-tests-no-server", 0);
    return true;
}();
} // namespace
