// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/control/oscpattern.h"

#include <vector>

namespace {

// One element of a part's pattern, and the places in the part it may reach
// from `from`: the matcher keeps the set of places the pattern so far can
// have reached and moves it on element by element.
class PartMatcher {
public:
    PartMatcher(QByteArrayView pattern, QByteArrayView part) : p_(pattern), s_(part) {}

    bool matches() {
        std::vector<char> at(size_t(s_.size()) + 1, 0);
        at[0] = 1;
        qsizetype i = 0;
        while (i < p_.size()) {
            std::vector<char> next(at.size(), 0);
            const qsizetype end = step(i, at, next);
            if (end < 0) return false; // a "[" or "{" left open
            at.swap(next);
            i = end;
        }
        return at[size_t(s_.size())] != 0;
    }

private:
    // Moves the places of `at` over the element at `i` into `next`; the
    // index after the element, or -1 when it is not well formed.
    qsizetype step(qsizetype i, const std::vector<char>& at, std::vector<char>& next) {
        const char c = p_[i];
        if (c == '*') {
            for (size_t k = 0; k < at.size(); ++k)
                if (at[k]) {
                    for (size_t j = k; j < at.size(); ++j)
                        next[j] = 1;
                    break;
                }
            return i + 1;
        }
        if (c == '{') return alternatives(i, at, next);
        qsizetype end = i + 1;
        if (c == '[') {
            end = p_.indexOf(']', i + 2); // "[]]" holds "]"
            if (end < 0) return -1;
            ++end;
        }
        for (size_t k = 0; k + 1 < at.size(); ++k)
            if (at[k] && one(i, end, s_[qsizetype(k)])) next[k + 1] = 1;
        return end;
    }

    bool one(qsizetype i, qsizetype end, char ch) const {
        const char c = p_[i];
        if (c == '?') return true;
        if (c != '[') return c == ch;
        qsizetype k = i + 1;
        const bool negated = p_[k] == '!' && k + 1 < end - 1;
        if (negated) ++k;
        bool in = false;
        for (; k < end - 1; ++k) {
            if (k + 2 < end - 1 && p_[k + 1] == '-') {
                in = in || (uchar(ch) >= uchar(p_[k]) && uchar(ch) <= uchar(p_[k + 2]));
                k += 2;
            } else {
                in = in || p_[k] == ch;
            }
        }
        return in != negated;
    }

    qsizetype alternatives(qsizetype i, const std::vector<char>& at, std::vector<char>& next) {
        const qsizetype end = p_.indexOf('}', i + 1);
        if (end < 0) return -1;
        qsizetype start = i + 1;
        while (start <= end) {
            qsizetype comma = p_.indexOf(',', start);
            if (comma < 0 || comma > end) comma = end;
            const QByteArrayView word = p_.sliced(start, comma - start);
            for (size_t k = 0; k < at.size(); ++k)
                if (at[k] && s_.sliced(qsizetype(k)).startsWith(word))
                    next[k + size_t(word.size())] = 1;
            start = comma + 1;
        }
        return end + 1;
    }

    QByteArrayView p_, s_;
};

} // namespace

bool oscPatternMatches(QByteArrayView pattern, QByteArrayView address) {
    if (!pattern.startsWith('/') || !address.startsWith('/')) return false;
    qsizetype p = 1, a = 1;
    while (true) {
        qsizetype pe = pattern.indexOf('/', p), ae = address.indexOf('/', a);
        if ((pe < 0) != (ae < 0)) return false;
        if (pe < 0) pe = pattern.size();
        if (ae < 0) ae = address.size();
        if (!PartMatcher(pattern.sliced(p, pe - p), address.sliced(a, ae - a)).matches())
            return false;
        if (pe == pattern.size()) return true;
        p = pe + 1;
        a = ae + 1;
    }
}

bool isOscPattern(QByteArrayView text) {
    for (char c : text)
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}') return true;
    return false;
}
