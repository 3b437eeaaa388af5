// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>

// A USB interface kit whose digital inputs 0..15 serve as remote trigger
// keys. The kit reports, on the main thread:
// - attached(): the kit is there (after open(), or when it comes back);
// - detached(): the kit went away (it is looked for again by itself);
// - input(n, on): input n changed to on or off.
// open() takes any kit that can be found; a kit that is not there is no
// error (it is logged and looked for again). close() stops all reports.
class InterfaceKit {
public:
    static constexpr int Inputs = 16;

    struct Handlers {
        std::function<void()> attached;
        std::function<void()> detached;
        std::function<void(int input, bool on)> input;
    };

    virtual ~InterfaceKit() = default;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isAttached() const = 0;
    void setHandlers(Handlers h) { handlers_ = std::move(h); }

protected:
    void reportAttached() {
        if (handlers_.attached) handlers_.attached();
    }
    void reportDetached() {
        if (handlers_.detached) handlers_.detached();
    }
    void reportInput(int n, bool on) {
        if (handlers_.input) handlers_.input(n, on);
    }

private:
    Handlers handlers_;
};
