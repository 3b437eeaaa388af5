// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Waits on the main thread while running pending events, sleeping 1 ms between
// checks. Handlers may re-enter while it waits.
void Delay(int seconds, int milliseconds);
