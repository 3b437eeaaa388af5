// SPDX-License-Identifier: GPL-3.0-or-later
// Any text as a MIDI command of a cue: refused with a message or parsed into a
// valid short message or MSC message, never anything else. The same bytes as
// an incoming MIDI Show Control message: read or refused with a reason, and
// what is read writes back to a message that reads the same.
#include "tavrel/control/midicommand.h"
#include "tavrel/control/mscmessage.h"

#include <cstdlib>
#include <vector>

namespace {

void asCueText(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int channel : {1, 16}) {
        const MidiParseResult r = ParseMidi(text, channel);
        if (r.message.has_value() == !r.error.isEmpty()) std::abort();
        if (!r.message) continue;
        if (r.message->sysex.empty()) {
            if (r.message->status < 0x80 || r.message->data1 > 0x7F) std::abort();
        } else if (!msc::parse(r.message->sysex)) {
            std::abort();
        }
    }
}

void asIncoming(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> bytes{0xF0, 0x7F};
    bytes.insert(bytes.end(), data, data + size);
    for (const auto& b :
         {std::span<const std::uint8_t>(data, size), std::span<const std::uint8_t>(bytes)}) {
        QString why;
        const auto m = msc::parse(b, &why);
        if (!m) {
            if (why.isEmpty()) std::abort();
            continue;
        }
        const auto again = msc::parse(msc::encode(*m));
        const bool carriesCue = !m->cue.isEmpty();
        if (!again || (carriesCue && again->cue != m->cue) || again->list != m->list ||
            again->path != m->path)
            std::abort();
        (void)msc::cueRow(m->cue);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    asCueText(data, size);
    asIncoming(data, size);
    return 0;
}
