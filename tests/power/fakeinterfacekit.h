// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/control/interfacekit.h"

// An interface kit the test plugs in, pulls out and presses.
class FakeInterfaceKit : public InterfaceKit {
public:
    void open() override {
        opened = true;
        // A kit plugged in before open() is announced here; one plugged in later is announced by
        // plugIn().
        if (attached_) reportAttached();
    }
    void close() override { opened = false; }
    bool isAttached() const override { return attached_; }

    void plugIn() {
        // Set before the report, so a handler that asks isAttached() already sees the new state.
        attached_ = true;
        reportAttached();
    }
    void pullOut() {
        attached_ = false;
        reportDetached();
    }
    // Inputs count from 0: press(0) is I1.
    void press(int n) { reportInput(n, true); }
    void release(int n) { reportInput(n, false); }

    bool opened = false;

private:
    bool attached_ = false;
};
