// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as MIDI time code arriving at the MTC input, and as the text of a
// timecode cue: positions only within a day, at a known rate, each quarter
// frame one more than the last unless it is marked as a jump; a cue text is
// a run of a frame the rate has, or refused with a message.
#include "tavrel/timecode/mtc.h"
#include "tavrel/timecode/timecodecue.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace timecode;
    MtcParser parser;
    std::optional<MtcParser::Event> last;
    for (size_t i = 0; i < size; ++i) {
        const auto e = parser.feed(data[i]);
        if (!e) continue;
        if (int(e->rate) > 3) std::abort();
        if (e->quarters < 0 || e->quarters >= framesPerDay(e->rate) * 4 + 8) std::abort();
        if (e->kind == MtcParser::Event::QuarterFrame && !e->jumped &&
            (!last || e->quarters != last->quarters + 1))
            std::abort();
        last = e;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const TimecodeCueResult r = parseTimecodeCue(text);
    if (r.cue.has_value() == !r.error.isEmpty()) std::abort();
    if (r.cue && !r.cue->stop &&
        (r.cue->run.start < 0 || r.cue->run.start >= framesPerDay(r.cue->run.rate)))
        std::abort();
    return 0;
}
