// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <cstdint>
#include <cstring>

// Builds cue-file records byte by byte from the published layout, without
// using the program's own record code, so tests can check the reader and the
// writer against an independent source.
class RecordBytes {
public:
    explicit RecordBytes(int size = 416, char fill = 0) : bytes_(size, fill) {}

    RecordBytes& str(int offset, int slot, const QByteArray& text) {
        bytes_[offset] = char(text.size());
        std::memcpy(bytes_.data() + offset + 1, text.constData(), size_t(text.size()));
        (void)slot;
        return *this;
    }
    RecordBytes& i32(int offset, std::int32_t v) { return raw(offset, &v, 4); }
    RecordBytes& u32(int offset, std::uint32_t v) { return raw(offset, &v, 4); }
    RecordBytes& i16(int offset, std::int16_t v) { return raw(offset, &v, 2); }
    RecordBytes& u8(int offset, std::uint8_t v) { return raw(offset, &v, 1); }
    RecordBytes& f32(int offset, float v) { return raw(offset, &v, 4); }
    RecordBytes& f64(int offset, double v) { return raw(offset, &v, 8); }

    // A plain cue: type, file, description; everything else zero.
    static RecordBytes cue(const QByteArray& type, const QByteArray& file,
                           const QByteArray& description = "cue") {
        RecordBytes r;
        r.str(0, 120, description).str(121, 120, file).str(300, 2, type).str(264, 3, "0");
        r.str(342, 1, "0").i32(368, -1).f32(372, -1);
        return r;
    }

    const QByteArray& bytes() const { return bytes_; }
    operator QByteArray() const { return bytes_; }

private:
    RecordBytes& raw(int offset, const void* v, size_t n) {
        std::memcpy(bytes_.data() + offset, v, n);
        return *this;
    }
    QByteArray bytes_;
};
