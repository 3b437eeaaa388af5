// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an M3U playlist: a list of entries, each trimmed, lower-cased,
// neither empty nor a comment; reading them and looking them up never fails.
#include "tavrel/playback/playlistreader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlaylistReader r;
    r.setText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    qsizetype n = 0;
    while (const auto entry = r.next()) {
        if (entry->isEmpty() || entry->startsWith('#') || entry->contains("#EXT") ||
            *entry != entry->trimmed() || *entry != entry->toLower())
            std::abort();
        if (n++ < 4) (void)r.resolve(*entry); // a few lookups: they touch the disk
    }
    if (n != r.entries().size() || !r.atEnd()) std::abort();
    return 0;
}
