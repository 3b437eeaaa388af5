// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/mp3index.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audio {

namespace {
// Finds MP3 frames without decoding sound: each 4-byte header gives its frame's length, and the
// walk jumps by that to the next header. The path overload maps the file and hands the bytes to
// the memory overload, which steps over a leading ID3 tag. The first accepted header then fixes
// version and sample rate for the whole walk. Where the chain breaks, the walk slides on byte by
// byte until two chained headers agree.
struct Header {
    int version = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int sampleRate = 0;
    int size = 0;
    int samples = 0;
    bool mono = false;
};

bool parseHeader(const uint8_t* p, Header& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    // Bitrate index 0 (free format) gives no length to jump by. The other refused values are
    // reserved or another layer, and bitrate index 15 or rate index 3 would read past the tables
    // below.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static constexpr int bitrates1[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                          112, 128, 160, 192, 224, 256, 320};
    static constexpr int bitrates2[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                          64, 80, 96, 112, 128, 144, 160};
    static constexpr int rates[3] = {44100, 48000, 32000};
    h.version = version;
    h.sampleRate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = version == 3 ? bitrates1[bitrateIndex] : bitrates2[bitrateIndex];
    h.samples = version == 3 ? 1152 : 576;
    // Rounded down to whole bytes: MPEG-1 at 128 kbps and 44100 Hz gives 144000 * 128 / 44100 =
    // 417, or 418 with padding.
    h.size = (version == 3 ? 144000 : 72000) * kbps / h.sampleRate + padding;
    h.mono = (p[3] >> 6) == 3;
    return h.size > 4;
}

// A LAME/Info tag in the first frame: delay and padding; true when the frame
// is such a tag (and holds no sound).
bool parseInfoTag(const uint8_t* p, size_t size, const Header& h, Mp3Index& index) {
    const size_t side = h.version == 3 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    size_t at = 4 + side;
    if (size < at + 8 || size < size_t(h.size)) return false;
    if (std::memcmp(p + at, "Xing", 4) != 0 && std::memcmp(p + at, "Info", 4) != 0) return false;
    const uint32_t flags = uint32_t(p[at + 4]) << 24 | uint32_t(p[at + 5]) << 16 |
                           uint32_t(p[at + 6]) << 8 | p[at + 7];
    // Each flag announces an optional field to step over: with all four set, 8 + 4 + 4 + 100 + 4 =
    // 120 bytes.
    at += 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
          ((flags & 8) ? 4 : 0);
    if (at + 24 <= size_t(h.size) &&
        (std::memcmp(p + at, "LAME", 4) == 0 || std::memcmp(p + at, "Lavf", 4) == 0 ||
         std::memcmp(p + at, "Lavc", 4) == 0)) {
        const uint8_t* d = p + at + 21;
        index.tagged = true;
        // Two 12-bit numbers share three bytes: hex 24 05 A0 gives delay 0x240 = 576 and padding
        // 0x5A0 = 1440.
        index.encoderDelay = (d[0] << 4) | (d[1] >> 4);
        index.encoderPadding = ((d[1] & 0x0F) << 8) | d[2];
    }
    return true;
}
} // namespace

Mp3Index ScanMp3(const uint8_t* data, size_t size) {
    Mp3Index index;
    size_t pos = 0;
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0) {
        // Seven bits count per byte: size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the walk
        // starts at 267, or 277 with a footer.
        const size_t tag = (size_t(data[6] & 0x7F) << 21) | (size_t(data[7] & 0x7F) << 14) |
                           (size_t(data[8] & 0x7F) << 7) | size_t(data[9] & 0x7F);
        pos = 10 + tag + ((data[5] & 0x10) ? 10 : 0);
    }
    Header first;
    bool haveFirst = false;
    while (pos + 4 <= size) {
        Header h;
        if (!parseHeader(data + pos, h) ||
            (haveFirst && (h.version != first.version || h.sampleRate != first.sampleRate))) {
            // Not a frame: look for the next one that a following frame confirms.
            if (size - pos >= 3 && std::memcmp(data + pos, "TAG", 3) == 0 && size - pos == 128)
                break;
            ++pos;
            // Bytes that hold no frame for this long are no MP3 sound (a file
            // of zeros named .mp3): the scan ends there.
            const size_t giveUp = pos + MaxGap;
            while (pos + 4 <= size) {
                if (pos > giveUp) {
                    index.ok = !index.frames.empty();
                    return index;
                }
                Header a, b;
                // A chance sync pattern seldom has a matching header exactly one frame length on.
                // The bounds test must precede the second parse, which reads four bytes there.
                if (parseHeader(data + pos, a) && pos + size_t(a.size) + 4 <= size &&
                    parseHeader(data + pos + size_t(a.size), b) && a.version == b.version &&
                    a.sampleRate == b.sampleRate &&
                    (!haveFirst ||
                     (a.version == first.version && a.sampleRate == first.sampleRate)))
                    break;
                ++pos;
            }
            continue;
        }
        if (pos + size_t(h.size) > size) break; // a cut-off last frame
        if (!haveFirst) {
            haveFirst = true;
            first = h;
            index.sampleRate = h.sampleRate;
            index.samplesPerFrame = h.samples;
            // Rate and samples per frame are already taken from the tag frame, which itself stays
            // out of the offsets.
            if (parseInfoTag(data + pos, size - pos, h, index)) {
                pos += size_t(h.size);
                continue;
            }
        }
        index.frames.push_back(int64_t(pos));
        pos += size_t(h.size);
    }
    index.ok = !index.frames.empty();
    return index;
}

Mp3Index ScanMp3(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    Mp3Index index;
    // mmap refuses a length of zero, so an empty file keeps the default index with ok false.
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            index = ScanMp3(static_cast<const uint8_t*>(map), size_t(st.st_size));
            // The index holds offsets, not pointers, so it outlives the mapping.
            munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return index;
}

} // namespace audio
