// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a cue file of each older layout, converted as the imports do,
// then as a show exported to CSV and to descriptions: no crash, one new
// record per whole old record, and each new record reads back as written.
#include "tavrel/tools/cueexport.h"
#include "tavrel/tools/cueimport.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Settings settings;
    for (CueImport::Layout layout :
         {CueImport::Layout::A, CueImport::Layout::B, CueImport::Layout::C}) {
        const std::vector<CueRecord> records = CueImport::convertAll(layout, bytes, settings);
        if (records.size() != size / size_t(CueImport::recordSize(layout))) std::abort();
        for (const CueRecord& r : records) {
            const CueRecord::Bytes written = r.toBytes();
            if (CueRecord::fromBytes(written).toBytes() != written) std::abort();
        }
        (void)CueExport::csv(records);
        (void)CueExport::descriptions(records);
    }
    return 0;
}
