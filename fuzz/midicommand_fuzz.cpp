// SPDX-License-Identifier: GPL-3.0-or-later
// Any text as a MIDI command of a cue: refused with a message or parsed into a
// valid short message, never anything else.
#include "tavrel/control/midicommand.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int channel : {1, 16}) {
        const MidiParseResult r = ParseMidi(text, channel);
        if (r.message.has_value() == !r.error.isEmpty()) std::abort();
        if (r.message && (r.message->status < 0x80 || r.message->data1 > 0x7F)) std::abort();
    }
    return 0;
}
