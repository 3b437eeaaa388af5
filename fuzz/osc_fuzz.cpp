// SPDX-License-Identifier: GPL-3.0-or-later
// Any datagram through the whole OSC receive path: decoding, address
// matching, the argument texts, the address space's methods, bundles kept
// for their time tags, and every command on a show that records what it is
// asked. No crash, and whatever reaches the show names a row of it; the same
// bytes as an address pattern name only methods of the address space.
#include "tavrel/control/oscpattern.h"
#include "tavrel/control/oscremote.h"
#include "tavrel/control/remotetarget.h"

#include <cstdlib>

namespace {

struct CheckedShow : RemoteTarget {
    int selected = 0;
    bool showLoaded() const override { return true; }
    int rowCount() const override { return 8; }
    int selectedRow() const override { return selected; }
    void selectRow(int row) override {
        if (row < 0 || row >= 8) std::abort();
        selected = row;
    }
    void playSelected(const QString&) override {}
    void pressPlay() override {}
    void stopAll() override {}
    void stopRow(int) override {}
    void pauseRowSound(int) override {}
    void rewind() override {}
    void pause() override {}
    void resume() override {}
    void fadeAll() override {}
    bool playTriggerKey(int key) override { return key >= 1 && key <= 28; }
    void wait(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CheckedShow show;
    static OscRemote osc(show);
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* address : {"/tavrel", "/*"}) {
        if (const auto m = firstMatchingMessage(datagram, address))
            if (m->address.isEmpty()) std::abort();
    }
    osc.received(datagram);
    if (osc.scheduledBundles() > size_t(OscRemote::ScheduleLimit)) std::abort();
    for (const OscCommand& c : oscCommandsFor(datagram)) {
        if (!c.address.startsWith("/tavrel/") || c.cue < 0) std::abort();
        if (!oscPatternMatches(datagram, c.cue ? QByteArray("/tavrel/cue/") +
                                                     datagram.split('/').value(3) + "/" +
                                                     c.address.mid(c.address.lastIndexOf('/') + 1)
                                               : c.address))
            std::abort();
    }
    return 0;
}
