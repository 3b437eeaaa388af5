// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// Who may use the web remote: the pass codes and the sessions of the browsers
// that gave one. A browser that gives the control code may fire cues; the
// view code only lets it watch. Each login makes a random session token that
// the browser keeps in a cookie; every later request and WebSocket message is
// checked against it. Codes and tokens are compared in constant time and are
// never written to the log.
class WebSessions {
public:
    enum class Access { Control, View };
    struct Session {
        Access access = Access::View;
        QString address; // where the browser logged in from, for the log
    };

    // The codes in force; an empty code admits nobody. Changing a code ends
    // every session that it opened.
    void setCodes(const QString& controlCode, const QString& viewCode);

    // A login attempt from `address` at `nowMs` (a monotonic clock): the new
    // session's token, or nothing for a wrong code or while the address is
    // held back after repeated failures.
    std::optional<QByteArray> login(const QString& code, const QString& address, qint64 nowMs);
    // The session a token names, or nothing.
    std::optional<Session> find(const QByteArray& token) const;
    void logout(const QByteArray& token);
    int count() const { return int(sessions_.size()); }

    // The token in a Cookie header ("a=b; tavrel_session=..."), or empty.
    static QByteArray tokenFromCookie(const QByteArray& cookieHeader);
    // The Set-Cookie value for a token: HttpOnly, SameSite=Strict, path "/".
    static QByteArray cookieFor(const QByteArray& token);

    static constexpr int MaxSessions = 64;
    static constexpr int MaxFailures = 5;       // failed logins an address may make ...
    static constexpr qint64 HoldBackMs = 30000; // ... before it waits this long
    static inline const QByteArray CookieName = "tavrel_session";

private:
    struct Failures {
        int count = 0;
        qint64 sinceMs = 0;
    };
    QString control_, view_;
    QHash<QByteArray, Session> sessions_;
    QList<QByteArray> order_; // oldest first: the oldest session goes when full
    QHash<QString, Failures> failures_;
};

// Compares two byte strings in time that depends on their lengths only.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
// A random pass code of six digits from the system's random source.
QString makePassCode();
// 32 random bytes from the system's random source, as 64 hex digits.
QByteArray makeSessionToken();
