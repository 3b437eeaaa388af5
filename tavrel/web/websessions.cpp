// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/web/websessions.h"

#include <QList>
#include <QRandomGenerator>

// Keeps the logins in memory: login() trades a code for a token, find() and logout() look a token
// up, and the cookie functions carry it to and from the browser. sessions_ and order_ hold the
// same tokens, so code that adds to or removes from one has to change the other too. No session
// ends by age: it ends by logout, by a change of either code, or as the oldest when a login finds
// 64 held.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    // Every byte of the longer one is looked at, whatever differs first.
    const qsizetype n = std::max(a.size(), b.size());
    // The shorter string is padded with zeros below; without the lengths "12" would equal "12"
    // followed by a zero byte.
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? uchar(a[i]) : 0u;
        const unsigned y = i < b.size() ? uchar(b[i]) : 0u;
        diff |= x ^ y;
    }
    return diff == 0;
}

QString makePassCode() {
    // Draws 0 to 999999 and pads on the left: 42 becomes "000042".
    return QString::number(QRandomGenerator::system()->bounded(1000000)).rightJustified(6, '0');
}

QByteArray makeSessionToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return bytes.toHex();
}

void WebSessions::setCodes(const QString& controlCode, const QString& viewCode) {
    // The same codes again leave the browsers logged in.
    if (controlCode == control_ && viewCode == view_) return;
    control_ = controlCode;
    view_ = viewCode;
    sessions_.clear();
    order_.clear();
}

std::optional<QByteArray> WebSessions::login(const QString& code, const QString& address,
                                             qint64 nowMs) {
    Failures& f = failures_[address];
    if (f.count >= MaxFailures) {
        if (nowMs - f.sinceMs < HoldBackMs) return std::nullopt;
        f = {};
    }
    const QByteArray given = code.trimmed().toUtf8();
    // Both codes are always compared, so the time taken tells nothing.
    const bool control = !control_.isEmpty() && constantTimeEquals(given, control_.toUtf8());
    const bool view = !view_.isEmpty() && constantTimeEquals(given, view_.toUtf8());
    if (!control && !view) {
        // The first and the fifth failure set the time, so the wait runs from the fifth: if that
        // comes at 10000 ms, even the right code is refused until 40000. Tries during the wait do
        // not lengthen it.
        if (f.count++ == 0 || f.count == MaxFailures) f.sinceMs = nowMs;
        return std::nullopt;
    }
    // f refers into failures_ and must not be used after this.
    failures_.remove(address);
    if (failures_.size() > 1024) failures_.clear(); // many addresses: forget the old ones
    if (sessions_.size() >= MaxSessions) sessions_.remove(order_.takeFirst());
    QByteArray token = makeSessionToken();
    sessions_.insert(token, {control ? Access::Control : Access::View, address});
    order_.append(token);
    return token;
}

std::optional<WebSessions::Session> WebSessions::find(const QByteArray& token) const {
    if (token.isEmpty()) return std::nullopt;
    // The tokens are looked at one by one in constant time rather than
    // through the hash, whose lookup time depends on what is stored.
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
        if (constantTimeEquals(it.key(), token)) return it.value();
    return std::nullopt;
}

void WebSessions::logout(const QByteArray& token) {
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
        if (constantTimeEquals(it.key(), token)) {
            // Before the erase, which ends the iterator and its key.
            order_.removeAll(it.key());
            sessions_.erase(it);
            return;
        }
}

QByteArray WebSessions::tokenFromCookie(const QByteArray& cookieHeader) {
    for (const QByteArray& part : cookieHeader.split(';')) {
        const QByteArray item = part.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq > 0 && item.left(eq) == CookieName) return item.mid(eq + 1);
    }
    return {};
}

QByteArray WebSessions::cookieFor(const QByteArray& token) {
    return CookieName + '=' + token + "; Path=/; HttpOnly; SameSite=Strict";
}
