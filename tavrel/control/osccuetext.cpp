// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/osccuetext.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <lo/lo_lowlevel.h>
#include <optional>

namespace {

// Parses the typed text of an OSC cue into messages and encodes these as the bytes of an OSC
// packet. Reader cuts the text into words, message checks the words of one message against its
// type tag, and value converts each argument. The first error ends the parse; the helpers write it
// as a fragment that parse puts behind "Message n:". packet takes the parsed messages through
// liblo, and describe writes one out for logs.
bool isBlank(QChar c) {
    return c == ' ' || c == '\t';
}

// The words of one message: blanks separate them, a quoted word keeps its
// blanks and ";", and an unquoted ";" ends the message.
struct Word {
    QString text;
    // Keeps "5" in quotes apart from a bare 5: a quoted word is refused as address, type tag or
    // number, and taken only as a string.
    bool quoted = false;
};

class Reader {
public:
    explicit Reader(const QString& text) : t_(text) {}
    bool atEnd() const { return pos_ >= t_.size(); }
    // The words up to the next ";" (taken) or the end; an error for a quote
    // left open.
    std::vector<Word> message(QString& error) {
        // For /a ,s "x;y"; /b ,T the first call returns /a, ,s and the quoted x;y, and the second
        // /b and ,T.
        std::vector<Word> words;
        while (true) {
            while (!atEnd() && isBlank(t_[pos_]))
                ++pos_;
            if (atEnd()) return words;
            if (t_[pos_] == ';') {
                // The ";" is taken here, so the next call starts behind it. Two in a row give an
                // empty message.
                ++pos_;
                return words;
            }
            if (t_[pos_] == '"') {
                auto w = quoted(error);
                // The words read so far are returned with the error set, so a caller that needs
                // whole messages has to look at error first.
                if (!w) return words;
                words.push_back({*w, true});
                continue;
            }
            const int start = pos_;
            // A quote opens a quoted text only at the start of a word; inside an unquoted word it
            // is an ordinary character.
            while (!atEnd() && !isBlank(t_[pos_]) && t_[pos_] != ';')
                ++pos_;
            words.push_back({t_.mid(start, pos_ - start), false});
        }
    }

private:
    std::optional<QString> quoted(QString& error) {
        QString out;
        for (++pos_; !atEnd(); ++pos_) {
            const QChar c = t_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            // A backslash takes the next character as it is, so \" gives a quote and \n just the
            // letter n. As the last character of the text it is kept, and the missing closing
            // quote is then reported.
            if (c == '\\' && pos_ + 1 < t_.size())
                out += t_[++pos_];
            else
                out += c;
        }
        error = QStringLiteral("a quoted text has no closing \"");
        return std::nullopt;
    }

    // A reference, not a copy: the text must outlive the Reader.
    const QString& t_;
    // Carries over from one message() call to the next and only moves forward.
    int pos_ = 0;
};

// Printable ASCII without blanks, "#" and ",", parts between "/" not empty.
QString addressError(const QString& a) {
    if (!a.startsWith('/')) return QStringLiteral("the address must begin with \"/\"");
    // What passes is plain ASCII, so toLatin1 in message loses nothing.
    for (QChar c : a)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == '#' || c == ',')
            return QStringLiteral("the address \"%1\" holds the character \"%2\"").arg(a, c);
    // The address "/" alone is let through by the size check.
    if (a.size() > 1 && (a.endsWith('/') || a.contains(QLatin1String("//"))))
        return QStringLiteral("the address \"%1\" has an empty part").arg(a);
    return {};
}

// The other types, T, F, N and I, are complete in the tag and use up no word.
bool takesWord(char type) {
    return type == 'i' || type == 'h' || type == 'f' || type == 'd' || type == 's';
}

std::optional<OscValue> value(char type, const Word& w, QString& error) {
    OscValue v;
    v.type = type;
    // Starts false for a quoted word, which makes each number type fail without trying to convert
    // it.
    bool ok = !w.quoted;
    // The C locale keeps the decimal sign a point whatever language the system runs in.
    const QLocale c = QLocale::c();
    switch (type) {
    case 'i':
        // toInt also fails outside 32 bits, so 2147483648 is an error for 'i' but fine for 'h'.
        v.integer = ok ? c.toInt(w.text, &ok) : 0;
        break;
    case 'h':
        v.integer = ok ? c.toLongLong(w.text, &ok) : 0;
        break;
    case 'f':
        v.real = ok ? c.toDouble(w.text, &ok) : 0;
        // The value is cast to float in loMessage; 1e39 is a valid double but too large for that,
        // so it is refused here.
        ok = ok && std::isfinite(v.real) &&
             std::abs(v.real) <= double(std::numeric_limits<float>::max());
        break;
    case 'd':
        v.real = ok ? c.toDouble(w.text, &ok) : 0;
        ok = ok && std::isfinite(v.real);
        break;
    default:
        v.text = w.text.toUtf8();
        ok = true;
    }
    if (!ok) {
        static const char* names[] = {"a whole number", "a whole number", "a number", "a number"};
        const int k = type == 'i' ? 0 : type == 'h' ? 1 : type == 'f' ? 2 : 3;
        error = QStringLiteral("\"%1\" is not %2 (type %3)")
                    .arg(w.text, QLatin1String(names[k]), QChar(type));
        return std::nullopt;
    }
    return v;
}

std::optional<OscOutMessage> message(const std::vector<Word>& words, QString& error) {
    if (words.empty()) {
        error = QStringLiteral("it is empty");
        return std::nullopt;
    }
    // A quoted address skips addressError and leaves error empty, which is how the next line tells
    // the two cases apart.
    if (words[0].quoted || !(error = addressError(words[0].text)).isEmpty()) {
        if (error.isEmpty()) error = QStringLiteral("the address must not be quoted");
        return std::nullopt;
    }
    // A lone "," is enough and makes a message without arguments.
    if (words.size() < 2 || words[1].quoted || !words[1].text.startsWith(',')) {
        error = QStringLiteral("a type tag (\",\" and one letter per argument, as \",f\") "
                               "must follow the address");
        return std::nullopt;
    }
    OscOutMessage m;
    m.address = words[0].text.toLatin1();
    const QString tags = words[1].text.mid(1);
    // Words 0 and 1 are the address and the tag. For ",Ti 5" the T leaves next at 2, and the i
    // then takes the 5.
    size_t next = 2;
    for (QChar t : tags) {
        const char type = t.toLatin1();
        // toLatin1 gives 0 for a character outside Latin-1, hence the check for 0.
        if (!QByteArrayView("ihfdsTFNI").contains(type) || type == 0) {
            error = QStringLiteral("\"%1\" is not a type (i, h, f, d, s, T, F, N or I)").arg(t);
            return std::nullopt;
        }
        if (!takesWord(type)) {
            OscValue v;
            v.type = type;
            m.args.push_back(v);
            continue;
        }
        if (next >= words.size()) {
            error = QStringLiteral("the type tag \"%1\" asks for more arguments than are given")
                        .arg(words[1].text);
            return std::nullopt;
        }
        auto v = value(type, words[next++], error);
        if (!v) return std::nullopt;
        m.args.push_back(*v);
    }
    // Words left over, as the 2 in ",i 1 2", are an error and not dropped, so a tag that is too
    // short is noticed.
    if (next < words.size()) {
        error = QStringLiteral("\"%1\" is more than the type tag \"%2\" asks for")
                    .arg(words[next].text, words[1].text);
        return std::nullopt;
    }
    return m;
}

// The caller owns the returned message and must free it or hand it to a bundle.
lo_message loMessage(const OscOutMessage& m) {
    lo_message out = lo_message_new();
    for (const OscValue& v : m.args) {
        switch (v.type) {
        case 'i':
            lo_message_add_int32(out, int32_t(v.integer));
            break;
        case 'h':
            lo_message_add_int64(out, int64_t(v.integer));
            break;
        case 'f':
            lo_message_add_float(out, float(v.real));
            break;
        case 'd':
            lo_message_add_double(out, v.real);
            break;
        case 's':
            lo_message_add_string(out, v.text.constData());
            break;
        case 'T':
            lo_message_add_true(out);
            break;
        case 'F':
            lo_message_add_false(out);
            break;
        case 'I':
            lo_message_add_infinitum(out);
            break;
        default:
            lo_message_add_nil(out);
        }
    }
    return out;
}

} // namespace

bool OscCueText::isTyped(const QString& text) {
    QString error;
    Reader r(text);
    const auto words = r.message(error);
    // The error is left aside on purpose of the check: a text with an open quote after its tag
    // still counts as typed, and parse then reports the quote.
    return words.size() >= 2 && !words[1].quoted && words[1].text.startsWith(',');
}

OscCueText::Parsed OscCueText::parse(const QString& text) {
    Parsed out;
    Reader r(text);
    for (int n = 1; !r.atEnd(); ++n) {
        QString error;
        const auto words = r.message(error);
        // Lets blanks follow the last ";". An empty message between two others is still an error,
        // as is a text of blanks alone, where n is 1.
        if (words.empty() && error.isEmpty() && r.atEnd() && n > 1) break; // a last ";"
        auto m = error.isEmpty() ? message(words, error) : std::nullopt;
        if (!m) {
            // All or nothing: with an error set, the list is empty and no part of the cue can be
            // sent.
            out.messages.clear();
            out.error = QStringLiteral("Message %1: %2.").arg(n).arg(error);
            return out;
        }
        if (int(out.messages.size()) == MaxMessages) {
            out.messages.clear();
            out.error = QStringLiteral("A cue sends %1 messages at most.").arg(MaxMessages);
            return out;
        }
        out.messages.push_back(std::move(*m));
    }
    // Reached with no messages only for an empty text, for which the loop never runs.
    if (out.messages.empty()) out.error = QStringLiteral("Message 1: it is empty.");
    return out;
}

QByteArray OscCueText::packet(const std::vector<OscOutMessage>& messages) {
    size_t size = 0;
    void* bytes = nullptr;
    if (messages.size() == 1) {
        lo_message m = loMessage(messages[0]);
        // Given no buffer, liblo allocates one itself, which is why the bytes are released with
        // free below.
        bytes = lo_message_serialise(m, messages[0].address.constData(), nullptr, &size);
        lo_message_free(m);
    } else {
        lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
        for (const OscOutMessage& m : messages)
            lo_bundle_add_message(b, m.address.constData(), loMessage(m));
        bytes = lo_bundle_serialise(b, nullptr, &size);
        // The recursive form frees the messages along with the bundle; no other handle to them is
        // kept.
        lo_bundle_free_recursive(b);
    }
    // Copies the bytes before they are freed; a failed serialisation gives an empty array.
    QByteArray out(static_cast<const char*>(bytes), bytes ? qsizetype(size) : 0);
    free(bytes);
    return out;
}

QString OscCueText::describe(const OscOutMessage& m) {
    QString types, values;
    for (const OscValue& v : m.args) {
        types += QChar(v.type);
        if (v.type == 'i' || v.type == 'h') values += ' ' + QString::number(v.integer);
        if (v.type == 'f' || v.type == 'd') values += ' ' + QString::number(v.real, 'f', 6);
        if (v.type == 's') values += " \"" + QString::fromUtf8(v.text) + '"';
    }
    return QString::fromLatin1(m.address) + ' ' + types + values;
}
