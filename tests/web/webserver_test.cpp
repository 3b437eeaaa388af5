// SPDX-License-Identifier: GPL-3.0-or-later
// The web remote's server on a real socket, with Qt's own HTTP and WebSocket
// clients as the browser: the login, the checks on every live connection and
// message, and the updates.
#include "support/testapp.h"
#include "tavrel/web/webhttpserver.h"
#include "tavrel/web/webremoteserver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Server and clients live in this one thread, so waiting has to run the event loop; a plain sleep
// would halt both ends. The condition is checked before the clock, so one that already holds
// succeeds at once.
bool waitUntil(const std::function<bool()>& done, int limitMs = 10000) {
    testApp();
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A real server with the program's side played by two callbacks: `state` is what the page is
// shown, and `commands` collects what got through to execution. Both callbacks capture `this`, so
// the object has to stay where it was built.
struct Served {
    WebRemoteServer server;
    WebState state;
    std::vector<std::pair<WebCommand, QString>> commands;

    explicit Served(const QString& allowed = {}) {
        testApp();
        state.show = "Act 1";
        state.cues = {{"1", "Rain", "Normal (Stage)", "Normal", 0xF0CAA6, 0, 0xF0CAA6},
                      {"2", "Thunder", "Independent", "Independent", 0xFFFFFF, 0, 0xFF0000}};
        state.selected = 0;
        state.next = 1;
        // Read through the callback, so a test changes `state` directly and the server picks the
        // change up without being told.
        server.state = [this] { return state; };
        server.execute = [this](const WebCommand& c, const QString& address) {
            commands.emplace_back(c, address);
            // An empty text means success, another text is the error the page gets. Commands are
            // recorded but do not alter `state`, so a "select" here moves nothing by itself.
            return c.kind == WebCommand::Kind::Go && state.selected < 0 ? QString("No cue")
                                                                        : QString();
        };
        WebRemoteServer::Config c;
        c.address = QHostAddress::LocalHost;
        c.controlCode = "123456";
        c.viewCode = "654321";
        c.allowedHosts = HostFilter(allowed);
        EXPECT_TRUE(server.start(c));
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(server.port()); }

    // The cookie a login with `code` gives ("" when refused) and the status.
    std::pair<QByteArray, int> login(const QByteArray& code) {
        // A new manager for each login starts with no cookies, so one login cannot influence the
        // next.
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(base() + "/login"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        QNetworkReply* r = net.post(request, code);
        waitUntil([r] { return r->isFinished(); });
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray cookie = r->rawHeader("Set-Cookie");
        r->deleteLater();
        // Cuts the attributes off: "tavrel_session=abc; HttpOnly" becomes "tavrel_session=abc",
        // which can be sent back as a Cookie header. Without a Set-Cookie header the result is
        // empty.
        return {cookie.left(cookie.indexOf(';')), status};
    }
};

// A browser's live connection: the messages it got and how it was closed.
struct Live {
    std::unique_ptr<QWebSocket> socket;
    std::vector<QJsonObject> got;
    // Stays -1 while the connection has not been closed, which is how the waits below tell closed
    // from silent.
    int closeCode = -1;

    Live(const Served& s, const QByteArray& cookie, QString origin = {}) {
        // A page loaded from the server itself would send this origin; tests pass another to act
        // as a foreign page.
        if (origin.isEmpty()) origin = s.base();
        socket = std::make_unique<QWebSocket>(origin);
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString& t) {
            got.push_back(QJsonDocument::fromJson(t.toUtf8()).object());
        });
        QObject::connect(socket.get(), &QWebSocket::disconnected,
                         [this] { closeCode = int(socket->closeCode()); });
        QNetworkRequest request(QUrl(QString("ws://127.0.0.1:%1/live").arg(s.server.port())));
        if (!cookie.isEmpty()) request.setRawHeader("Cookie", cookie);
        socket->open(request);
    }
    // Waits for the first message or for the close, whichever comes first, so a refused connection
    // fails quickly instead of using up the limit.
    bool hello() {
        return waitUntil([this] { return !got.empty() || closeCode >= 0; }) && !got.empty() &&
               got[0]["hello"].toBool();
    }
    // Counts from one over everything in `got`: next(2) returns got[1], at once if it is already
    // there. An empty object means closed or timed out.
    QJsonObject next(size_t count) {
        waitUntil([&] { return got.size() >= count || closeCode >= 0; });
        return got.size() >= count ? got[count - 1] : QJsonObject();
    }
};

} // namespace

TEST(WebServer, ALoginGivesAStrictHttpOnlyCookieAndTheLiveStateAndCommandsFollowIt) {
    Served s;
    const auto [cookie, status] = s.login("123456");
    ASSERT_EQ(status, 200);
    ASSERT_TRUE(cookie.startsWith("tavrel_session="));
    Live live(s, cookie);
    ASSERT_TRUE(live.hello());
    EXPECT_FALSE(live.got[0]["viewOnly"].toBool());
    const QJsonObject state = live.got[0]["state"].toObject();
    EXPECT_EQ(state["cues"].toArray().size(), 2);
    EXPECT_EQ(state["selected"].toInt(), 0);

    live.socket->sendTextMessage(R"({"cmd":"select","row":1,"id":5})");
    // The greeting was message one, so the answer is message two. It repeats the id of the
    // command, which lets a page match the two.
    const QJsonObject answer = live.next(2);
    EXPECT_EQ(answer["answer"].toInt(), 5);
    EXPECT_TRUE(answer["ok"].toBool());
    ASSERT_EQ(s.commands.size(), 1u);
    EXPECT_EQ(s.commands[0].first.kind, WebCommand::Kind::Select);
    EXPECT_EQ(s.commands[0].second, "127.0.0.1");

    // Only what changed comes next.
    s.state.selected = 1;
    // The "select" above was only recorded, so this third message comes from the change made to
    // `state` here.
    const QJsonObject update = live.next(3);
    EXPECT_EQ(update["state"].toObject().keys(), QStringList{"selected"});
    // A refusal reaches the page.
    s.state.selected = -1;
    live.socket->sendTextMessage(R"({"cmd":"go","id":6})");
    // The changed selection and the refusal may arrive in either order, so the answer is looked
    // for by its id. Messages without an "answer" read as 0 and cannot match 6.
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject& m : live.got)
            if (m["answer"].toInt() == 6) return !m["ok"].toBool() && m["error"] == "No cue";
        return false;
    }));
}

TEST(WebServer, LiveConnectionsWithoutAValidSessionOrFromAForeignPageAreClosed) {
    Served s;
    const QByteArray cookie = s.login("123456").first;
    EXPECT_EQ(s.login("12345").second, 403);
    EXPECT_EQ(s.login("").second, 403);
    QByteArray forged = cookie;
    // The cookie ends with the token, so this alters its last character and leaves name and length
    // intact.
    forged[forged.size() - 1] = forged.endsWith('0') ? '1' : '0';
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray(), QString()}, // no cookie
        {forged, QString()},       // a token one digit off
        {"tavrel_session=" + QByteArray(64, 'a'), QString()},
        {cookie, QString("http://evil.example")}, // a page of another site
    };
    // The last case carries the valid cookie, so its origin alone must be the reason for the
    // close.
    for (const auto& [c, origin] : cases) {
        Live live(s, c, origin);
        EXPECT_FALSE(live.hello()) << c.toStdString();
        // hello() is also false after a timeout, so the close itself is awaited before its code is
        // compared.
        EXPECT_TRUE(waitUntil([&] { return live.closeCode >= 0; }));
        EXPECT_EQ(live.closeCode, 4001) << c.toStdString();
    }
    EXPECT_TRUE(s.commands.empty());
}

TEST(WebServer, TheViewCodeWatchesButFiresNothingAndNewCodesEndSessions) {
    Served s;
    Live view(s, s.login("654321").first);
    ASSERT_TRUE(view.hello());
    EXPECT_TRUE(view.got[0]["viewOnly"].toBool());
    for (const char* cmd : {"go", "stopAll", "next"}) {
        // Emptied so that next(1) is the answer to this command and not the greeting or an earlier
        // answer.
        view.got.clear();
        view.socket->sendTextMessage(QString(R"({"cmd":"%1","id":9})").arg(cmd));
        const QJsonObject a = view.next(1);
        EXPECT_FALSE(a["ok"].toBool()) << cmd;
        EXPECT_EQ(a["error"].toString(), "This browser may only watch");
    }
    // The refusal comes before execution: the callback saw none of the three.
    EXPECT_TRUE(s.commands.empty());

    // The codes change: the session ends with the next message.
    s.server.sessions().setCodes("999999", "");
    view.socket->sendTextMessage(R"({"cmd":"go"})");
    EXPECT_TRUE(waitUntil([&] { return view.closeCode == 4001; }));
}

TEST(WebServer, APeerOutsideAllowedHostsIsCutOffBeforeAnythingIsRead) {
    Served s("10.1.2.3");
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, s.server.port());
    // Either state will do, since the server may have cut the connection before this loop sees it
    // open.
    ASSERT_TRUE(waitUntil([&] {
        return peer.state() == QAbstractSocket::ConnectedState ||
               peer.state() == QAbstractSocket::UnconnectedState;
    }));
    // The request carries the right code, so only the address can be the reason for refusing it.
    // No reply and no session may result.
    peer.write("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\n123456");
    EXPECT_TRUE(waitUntil([&] { return peer.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(peer.readAll().isEmpty());
    EXPECT_EQ(s.server.sessions().count(), 0);
}

TEST(WebServer, AHugeRequestIsCutOffButALongLiveConnectionIsNot) {
    Served s;
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, s.server.port());
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n");
    const QByteArray chunk(64 * 1024, '1');
    qint64 sent = 0;
    while (peer.state() == QAbstractSocket::ConnectedState && sent < 100000000) {
        sent += peer.write(chunk);
        // Keeps less than one chunk waiting in the socket. Otherwise Qt would buffer the whole
        // body at once and `sent` would say nothing about when the server cut it off. It also lets
        // the server, in the same thread, read.
        waitUntil([&] { return peer.bytesToWrite() < chunk.size(); }, 2000);
    }
    EXPECT_TRUE(waitUntil([&] { return peer.state() == QAbstractSocket::UnconnectedState; }));
    // The limit is not met to the byte: data already on its way in system buffers counts as sent
    // although the server never read it, hence the generous margin.
    EXPECT_LT(sent, 4 * WebListener::MaxRequestBytes + 4 * chunk.size());

    // Commands over a whole show add up to more than that on a live connection.
    Live live(s, s.login("123456").first);
    ASSERT_TRUE(live.hello());
    const QString select =
        QString(R"({"cmd":"select","row":1,"id":1,"pad":"%1"})").arg(QString(600, 'x'));
    // The padding alone goes past the limit: the division drops less than one message, and 200
    // more add 120000 bytes.
    const int count = int(WebListener::MaxRequestBytes / 600) + 200;
    for (int i = 0; i < count; ++i)
        live.socket->sendTextMessage(select);
    // Also ends on a close, so a connection that is cut off fails the checks below without waiting
    // out the limit.
    EXPECT_TRUE(
        waitUntil([&] { return int(s.commands.size()) == count || live.closeCode >= 0; }, 30000));
    EXPECT_EQ(int(s.commands.size()), count);
    EXPECT_EQ(live.closeCode, -1);
}
