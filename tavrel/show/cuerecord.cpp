// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/show/cuerecord.h"

#include "common/numeric.h"
#include "common/win1252.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace {

using R = CueRecord;

// Converts cue records between the bytes of the cue file, typed members and text. The table from
// cueFields() drives it all: each entry names a member and its offset, and std::visit picks the
// code for the member's type. fromBytes() keeps a copy of the raw bytes and fills the members from
// it; toBytes() starts from that copy and touches a field only if its value differs. fieldText()
// and setFieldText() do the same by text, built so that floating-point values come back with the
// same bits.
template <typename T> T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v); // the file is little-endian, as is every target we build for
    return v;
}
template <typename T> void store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

QString loadString(const std::uint8_t* p, int maxLength) {
    const int length = std::min<int>(p[0], maxLength); // a corrupt length byte reads no further
    return decodeCueText(reinterpret_cast<const char*>(p + 1), length);
}

// Callers refuse texts that do not fit (naming the cue); a text that still
// does not is cut at a whole character.
void storeString(std::uint8_t* p, int maxLength, const QString& value) {
    // The length byte takes the encoded size, not the number of QString characters. Bytes behind
    // the new text are left as they were.
    const QByteArray bytes = encodeCueText(cueTextThatFits(value, maxLength));
    p[0] = std::uint8_t(bytes.size());
    std::memcpy(p + 1, bytes.constData(), size_t(bytes.size()));
}

// Reads or writes one field; writing leaves the bytes alone when they already
// hold the value.
struct FieldIo {
    const CueField& f;

    void read(R& r, const std::uint8_t* b) const {
        std::visit([&](auto m) { readMember(r, m, b + f.offset); }, f.member);
    }
    void write(const R& r, std::uint8_t* b) const {
        std::visit([&](auto m) { writeMember(r, m, b + f.offset); }, f.member);
    }

    // For strings and bools these plain overloads win over the template below, which would copy
    // the raw bytes of the member type.
    void readMember(R& r, QString R::*m, const std::uint8_t* p) const {
        r.*m = loadString(p, f.maxLength);
    }
    void readMember(R& r, bool R::*m, const std::uint8_t* p) const { r.*m = p[0] != 0; }
    template <typename T> void readMember(R& r, T R::*m, const std::uint8_t* p) const {
        r.*m = load<T>(p);
    }

    void writeMember(const R& r, QString R::*m, std::uint8_t* p) const {
        // The decoded texts are compared, so an unchanged string keeps its original bytes,
        // including the slack behind its length.
        if (loadString(p, f.maxLength) != r.*m) storeString(p, f.maxLength, r.*m);
    }
    void writeMember(const R& r, bool R::*m, std::uint8_t* p) const {
        // A flag stored as 255 reads as true and stays 255 while the member is true; a plain store
        // would turn it into 1.
        if ((p[0] != 0) != r.*m) p[0] = r.*m ? 1 : 0;
    }
    template <typename T> void writeMember(const R& r, T R::*m, std::uint8_t* p) const {
        const T old = load<T>(p);
        // Comparing bits instead of values lets a change from 0 to -0 be written and leaves an
        // unchanged NaN alone, although NaN is not equal to itself.
        if (std::memcmp(&old, &(r.*m), sizeof(T)) != 0) store<T>(p, r.*m);
    }
};

} // namespace

const std::vector<CueField>& cueFields() {
    // A string's offset is that of its length byte, so Description takes 0 to 120 and File starts
    // at 121. File ends at 241, which leaves two pad bytes before LevelR at 244. The last field
    // ends at 391; the bytes from there to 415 belong to no entry and survive only through image.
    // A wrong offset here would damage neighbouring fields on both reading and writing.
    static const std::vector<CueField> fields = {
        {"Description", 0, 120, &R::Description},
        {"File", 121, 120, &R::File},
        {"LevelR", 244, 0, &R::LevelR},
        {"LevelL", 248, 0, &R::LevelL},
        {"Level2R", 252, 0, &R::Level2R},
        {"Level2L", 256, 0, &R::Level2L},
        {"FadeIn", 260, 0, &R::FadeIn},
        {"Loop", 264, 3, &R::Loop},
        {"FadeTime", 268, 0, &R::FadeTime},
        {"Eq1", 272, 0, &R::Eq1},
        {"Eq2", 276, 0, &R::Eq2},
        {"Eq3", 280, 0, &R::Eq3},
        {"Eq4", 284, 0, &R::Eq4},
        {"Eq5", 288, 0, &R::Eq5},
        {"Reverb1", 292, 0, &R::Reverb1},
        {"Reverb2", 296, 0, &R::Reverb2},
        {"CueType", 300, 2, &R::CueType},
        {"Advance", 303, 2, &R::Advance},
        {"AutoPlay", 306, 1, &R::AutoPlay},
        {"TextColor", 308, 0, &R::TextColor},
        {"BgndColor", 312, 0, &R::BgndColor},
        {"Power", 316, 10, &R::Power},
        {"Speakers", 328, 0, &R::Speakers},
        {"TriggerKey", 332, 0, &R::TriggerKey},
        {"MasterVolume", 336, 0, &R::MasterVolume},
        {"Card", 340, 1, &R::Card},
        {"Action", 342, 1, &R::Action},
        {"Stereo", 344, 1, &R::Stereo},
        {"XFade", 346, 1, &R::XFade},
        {"NetPorts", 348, 0, &R::NetPorts},
        {"FadeOut", 352, 0, &R::FadeOut},
        {"VideoX", 356, 0, &R::VideoX},
        {"VideoY", 358, 0, &R::VideoY},
        {"VideoW", 360, 0, &R::VideoW},
        {"VideoH", 362, 0, &R::VideoH},
        {"TimeTrigger", 364, 0, &R::TimeTrigger},
        {"TimeRefCue", 368, 0, &R::TimeRefCue},
        {"TimeOffset", 372, 0, &R::TimeOffset},
        {"StartTime", 376, 0, &R::StartTime},
        {"StopTime", 384, 0, &R::StopTime},
    };
    return fields;
}

CueRecord CueRecord::fromBytes(std::span<const std::uint8_t, Size> bytes) {
    CueRecord r;
    // The image must be filled first, because the fields are read from it and not from the
    // caller's span.
    std::memcpy(r.image.data(), bytes.data(), Size);
    for (const CueField& f : cueFields())
        FieldIo{f}.read(r, r.image.data());
    return r;
}

CueRecord::Bytes CueRecord::toBytes() const {
    // Starting from the image carries over the bytes that no field covers. The image member itself
    // is not updated, so later calls still compare with the bytes first read.
    Bytes out = image;
    for (const CueField& f : cueFields())
        FieldIo{f}.write(*this, out.data());
    return out;
}

namespace {

// The unsigned type of the same size as F: 32 bits for a float, 64 for a double.
template <typename F> using BitsOf = std::conditional_t<sizeof(F) == 4, quint32, quint64>;

template <typename F> BitsOf<F> bitsOf(F v) {
    BitsOf<F> b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

template <typename F> std::optional<F> parseFloat(const QString& t) {
    bool ok = false;
    if (t.startsWith(QLatin1String("NaN(0x")) && t.endsWith(')')) {
        // The prefix "NaN(0x" has 6 characters and the closing bracket is the seventh, so
        // "NaN(0x7fc00000)" with 15 characters leaves 8 hexadecimal digits.
        const BitsOf<F> b = BitsOf<F>(t.mid(6, t.size() - 7).toULongLong(&ok, 16));
        F v;
        std::memcpy(&v, &b, sizeof v);
        // Bits that make an ordinary number are refused: 3f800000 would be 1.0 in a float, not a
        // NaN.
        if (!ok || !std::isnan(v)) return std::nullopt;
        return v;
    }
    if (t == QLatin1String("INF")) return std::numeric_limits<F>::infinity();
    if (t == QLatin1String("-INF")) return -std::numeric_limits<F>::infinity();
    const QByteArray text = t.toLatin1();
    F v{};
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), v);
    // The whole text must be used up, so "1.5x" fails, as does a number out of range for F. A NaN
    // is accepted only in the form with its bits.
    if (error != std::errc() || end != text.constData() + text.size() || std::isnan(v))
        return std::nullopt;
    return v;
}

// The general number format where it reads back to the same value, else the
// shortest text that does ("-0", 17 digits of a double); NaN with its bits,
// so every value survives dump and write.
template <typename F> QString floatText(F v, int precision) {
    if (std::isnan(v)) return QStringLiteral("NaN(0x%1)").arg(qulonglong(bitsOf(v)), 0, 16);
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (const auto general = FormatGeneral(v, precision)) {
        const auto back = parseFloat<F>(*general);
        // The bits are compared because -0 == 0 holds, and a text that lost the sign would
        // otherwise pass.
        if (back && bitsOf(*back) == bitsOf(v)) return *general;
    }
    char buffer[64];
    // to_chars without a precision gives the shortest text that reads back exactly. It writes no
    // terminating zero, hence the explicit length below.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}

struct TextOf {
    const CueRecord& r;
    QString operator()(QString R::*m) const { return r.*m; }
    QString operator()(bool R::*m) const {
        return r.*m ? QStringLiteral("1") : QStringLiteral("0");
    }
    // A single holds about seven significant digits; more would show noise
    // (12.3 stored as a single is 12.3000001907349 to fifteen digits).
    QString operator()(float R::*m) const { return floatText(r.*m, 7); }
    QString operator()(double R::*m) const { return floatText(r.*m, 15); }
    // Colours are written as signed numbers, so one with the top bit set comes out negative.
    QString operator()(TColor R::*m) const { return QString::number(qint32(r.*m)); }
    template <typename T> QString operator()(T R::*m) const { return QString::number(r.*m); }
};
} // namespace

QString fieldText(const CueRecord& r, const CueField& f) {
    return std::visit(TextOf{r}, f.member);
}

namespace {
struct SetFrom {
    CueRecord& r;
    const CueField& f;
    const QString& t;
    bool operator()(QString R::*m) const {
        // A text that is too long is refused here and not shortened, so the caller learns of it.
        if (!cueTextFits(t, f.maxLength)) return false;
        r.*m = t;
        return true;
    }
    bool operator()(bool R::*m) const {
        if (t != QLatin1String("0") && t != QLatin1String("1")) return false;
        r.*m = t == QLatin1String("1");
        return true;
    }
    bool operator()(TColor R::*m) const {
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        // Both the signed and the unsigned spelling are taken: "-1" and "4294967295" set the same
        // colour. The second does not fit an int, which is why the text is parsed as 64 bits.
        if (!ok || v < INT_MIN || v > qlonglong(UINT_MAX)) return false;
        r.*m = TColor(quint32(v));
        return true;
    }
    bool operator()(qint32 R::*m) const {
        bool ok = false;
        const int v = t.toInt(&ok);
        // A failed toInt() returns 0, so the member is assigned only on success.
        if (ok) r.*m = v;
        return ok;
    }
    bool operator()(qint16 R::*m) const {
        bool ok = false;
        // toShort() also checks the range: "40000" fails instead of wrapping to a negative number.
        const short v = t.toShort(&ok);
        if (ok) r.*m = v;
        return ok;
    }
    template <typename F> bool setFloat(F R::*m) const {
        const auto v = parseFloat<F>(t);
        if (v) r.*m = *v;
        return v.has_value();
    }
    bool operator()(float R::*m) const { return setFloat(m); }
    bool operator()(double R::*m) const { return setFloat(m); }
};
} // namespace

bool setFieldText(CueRecord& r, const CueField& f, const QString& text) {
    return std::visit(SetFrom{r, f, text}, f.member);
}

const CueField* findCueField(const QString& name) {
    // The match is exact, including case. The pointer leads into the static table and stays valid,
    // so callers do not own it.
    for (const CueField& f : cueFields())
        if (name == QLatin1String(f.name)) return &f;
    return nullptr;
}
