// SPDX-License-Identifier: GPL-3.0-or-later
// The web remote without a server: sessions and codes, the state the page
// gets and what changed, the commands it sends.
#include "tavrel/web/webcommand.h"
#include "tavrel/web/websessions.h"
#include "tavrel/web/webstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

// login() takes a code, an address and a time, and yields a token only if the code fits; find()
// then leads from the token to the session's access and address. The view code is given with
// spaces around it to show that these are ignored.
TEST(WebSessions, ControlAndViewCodesOpenSessionsOfTheirKindAndWrongCodesOpenNone) {
    WebSessions s;
    s.setCodes("123456", "654321");
    const auto control = s.login("123456", "10.0.0.2", 0);
    const auto view = s.login(" 654321 ", "10.0.0.3", 0);
    ASSERT_TRUE(control && view);
    EXPECT_EQ(s.find(*control)->access, WebSessions::Access::Control);
    EXPECT_EQ(s.find(*view)->access, WebSessions::Access::View);
    EXPECT_EQ(s.find(*view)->address, "10.0.0.3");
    EXPECT_NE(*control, *view);
    EXPECT_EQ(control->size(), 64);
    // One digit short, one too many, a wrong last digit, the right code with more behind it, and
    // the start of the view code: only a full match may open a session.
    for (const char* wrong : {"", "12345", "1234567", "123457", "123456 x", "65432"})
        EXPECT_FALSE(s.login(wrong, "10.0.0.9", 0)) << wrong;
    // A forged token, a token one digit off, an empty one.
    QByteArray off = *control;
    // Swaps the last character for a different one and keeps the length at 64, so the content
    // alone has to give the forgery away.
    off[63] = off[63] == '0' ? '1' : '0';
    for (const QByteArray& forged : {QByteArray(64, 'a'), off, QByteArray()})
        EXPECT_FALSE(s.find(forged));
    // Ends this one session; the view session has to survive it.
    s.logout(*control);
    EXPECT_FALSE(s.find(*control));
    EXPECT_TRUE(s.find(*view));
}

// An empty code stands for no access of that kind, not for access without a code. setCodes() drops
// sessions only when the codes really change.
TEST(WebSessions, NoCodeAdmitsNobodyAndNewCodesEndTheOldSessions) {
    WebSessions s;
    EXPECT_FALSE(s.login("", "10.0.0.2", 0));
    s.setCodes("111111", "");
    EXPECT_FALSE(s.login("", "10.0.0.2", 0)); // no view code: an empty one is not it
    const auto t = s.login("111111", "10.0.0.2", 0);
    ASSERT_TRUE(t);
    s.setCodes("111111", ""); // the same codes: sessions stay
    EXPECT_TRUE(s.find(*t));
    s.setCodes("222222", "");
    EXPECT_FALSE(s.find(*t));
    // The old session is removed, not just hidden from find().
    EXPECT_EQ(s.count(), 0);
}

// The last argument of login() is the time, so the hold can be tested without waiting. All
// failures happen at 1000, which puts the end of the hold at 1000 + HoldBackMs.
TEST(WebSessions, AnAddressThatKeepsGuessingIsHeldBackAndTheOldestSessionMakesRoom) {
    WebSessions s;
    s.setCodes("123456", "");
    for (int i = 0; i < WebSessions::MaxFailures; ++i)
        EXPECT_FALSE(s.login("000000", "10.0.0.66", 1000));
    // Held back: even the right code is refused for a while, from there only.
    EXPECT_FALSE(s.login("123456", "10.0.0.66", 1000 + WebSessions::HoldBackMs - 1));
    // Time 2000 belongs to another address, whose logins the failures above do not touch.
    EXPECT_TRUE(s.login("123456", "10.0.0.67", 2000));
    // The hold ends exactly here: one unit earlier was refused, this moment is admitted. The
    // refused try in between did not prolong it.
    EXPECT_TRUE(s.login("123456", "10.0.0.66", 1000 + WebSessions::HoldBackMs));

    const auto first = s.login("123456", "10.0.0.2", 0);
    // Together with `first` this is one login more than fits, so a full table lets a new session
    // in and gives up an old one instead of refusing.
    for (int i = 0; i < WebSessions::MaxSessions; ++i)
        ASSERT_TRUE(s.login("123456", "10.0.0.2", 0));
    EXPECT_EQ(s.count(), WebSessions::MaxSessions);
    EXPECT_FALSE(s.find(*first));
}

TEST(WebSessions, CookiesCarryTheTokenHttpOnlyAndStrict) {
    const QByteArray c = WebSessions::cookieFor("abc");
    EXPECT_TRUE(c.startsWith("tavrel_session=abc;"));
    EXPECT_TRUE(c.contains("HttpOnly"));
    EXPECT_TRUE(c.contains("SameSite=Strict"));
    // The token is found among other cookies, but the name has to match as a whole:
    // "x_tavrel_session" is a different cookie. A name without "=" and an empty header both give
    // an empty token.
    const std::pair<const char*, const char*> cases[] = {
        {"tavrel_session=abc", "abc"},
        {"x=1; tavrel_session=abc; y=2", "abc"},
        {"x_tavrel_session=abc", ""},
        {"tavrel_session", ""},
        {"", ""},
    };
    for (const auto& [header, token] : cases)
        EXPECT_EQ(WebSessions::tokenFromCookie(header), QByteArray(token)) << header;
}

TEST(WebSessions, CodesAreSixDigitsAndTokensDiffer) {
    QSet<QString> codes;
    QSet<QByteArray> tokens;
    for (int i = 0; i < 200; ++i) {
        const QString code = makePassCode();
        ASSERT_EQ(code.size(), 6);
        for (QChar ch : code)
            ASSERT_TRUE(ch.isDigit()) << code.toStdString();
        codes << code;
        tokens << makeSessionToken();
    }
    // Codes may repeat by chance. 200 even draws from a million make 19900 pairs, so about one run
    // in fifty has a repeat; up to nine are let through. Tokens are long enough that not one may
    // repeat.
    EXPECT_GT(codes.size(), 190);
    EXPECT_EQ(tokens.size(), 200);
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    // An equal beginning is not enough; the lengths have to agree as well.
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(constantTimeEquals("", "a"));
}

namespace {

// A parse error is reported but does not stop the test. Valid JSON that is not an object gives an
// empty one.
QJsonObject parsed(const QByteArray& text) {
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(text, &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << text.toStdString();
    return d.object();
}

// Takes the older state first, while webStateJson() takes the current one first.
QJsonObject diff(const WebState& before, const WebState& now) {
    return parsed(webStateJson(now, &before));
}

// The second cue has three different colours, so a mix-up of its colour fields would show in the
// JSON.
WebState twoCues() {
    WebState s;
    s.show = "Act 1";
    s.cues = {{"1", "Rain", "Normal (Stage)", "Normal", 0xF0CAA6, 0, 0xF0CAA6},
              {"2", "Thunder", "Independent", "Independent", 0xFFFFFF, 0x0000FF, 0xFF0000}};
    s.selected = 0;
    s.next = 1;
    return s;
}

} // namespace

TEST(WebState, TheFullStateCarriesTheListWithItsColoursAndThePlayingCues) {
    WebState s = twoCues();
    PlayingLine l;
    l.number = "2";
    l.description = "Thunder";
    l.elapsed = "0:03";
    l.remaining = "-0:07";
    l.state = "FADING";
    l.progress = 0.3333;
    s.playing = {l};
    // Runs parallel to `playing`: entry i is the list row of playing[i], sent as that line's
    // "row".
    s.playingRows = {1};
    const QJsonObject j = parsed(webStateJson(s));
    EXPECT_EQ(j["show"].toString(), "Act 1");
    const QJsonArray cue = j["cues"].toArray()[1].toArray();
    EXPECT_EQ(cue[1].toString(), "Thunder");
    EXPECT_EQ(cue[3].toString(), "Independent");
    // Colours are held with red in the lowest byte and sent as #rrggbb, so the outer bytes trade
    // places: 0x0000FF becomes #ff0000 and 0xFF0000 becomes #0000ff. White would not show a swap,
    // the next two do.
    EXPECT_EQ(cue[4].toString(), "#ffffff");
    EXPECT_EQ(cue[5].toString(), "#ff0000"); // $000000FF is red
    EXPECT_EQ(cue[6].toString(), "#0000ff");
    const QJsonObject p = j["playing"].toArray()[0].toObject();
    EXPECT_EQ(p["row"].toInt(), 1);
    EXPECT_EQ(p["state"].toString(), "FADING");
    // Progress is rounded to three decimals, so 0.3333 arrives as 0.333.
    EXPECT_DOUBLE_EQ(p["progress"].toDouble(), 0.333);
    EXPECT_EQ(webRoleOf(1), "Background");
    // Any text a description may hold reaches the page as it is.
    const QString odd = QString::fromUtf8("Say \"hi\" \\ back\n\t\x01 Caf\u00e9 \U0001F600");
    // Quote, backslash, newline, tab, a control character and an emoji beyond 16 bits each need
    // care in JSON. The text goes through both the cue list and the playing lines.
    s.cues[0].description = odd;
    s.playing[0].description = odd;
    const QJsonObject k = parsed(webStateJson(s));
    EXPECT_EQ(k["cues"].toArray()[0].toArray()[1].toString(), odd);
    EXPECT_EQ(k["playing"].toArray()[0].toObject()["description"].toString(), odd);
    EXPECT_EQ(webRoleOf(6), "");
}

TEST(WebState, OnlyWhatChangedIsSentAndAListOfTheSameLengthByRow) {
    const WebState a = twoCues();
    // An unchanged state gives an empty object.
    EXPECT_EQ(webStateJson(a, &a), "{}");

    WebState b = a;
    b.selected = 1;
    b.next = -1;
    b.cues[1].background = 0x00FF00;
    QJsonObject d = diff(a, b);
    // QJsonObject returns its keys sorted, so the expected names are in alphabetical order, not in
    // the order of the changes.
    EXPECT_EQ(d.keys(), (QStringList{"cueRows", "next", "selected"}));
    // With the length unchanged, only the altered row is sent, under its index as a text key.
    EXPECT_EQ(d["cueRows"].toObject().keys(), QStringList{"1"});
    EXPECT_EQ(d["selected"].toInt(), 1);

    WebState c = a;
    c.cues.pop_back(); // another length: the whole list
    d = diff(a, c);
    EXPECT_EQ(d.keys(), QStringList{"cues"});
    // From an empty state: what differs from it.
    EXPECT_EQ(diff({}, a).keys(), (QStringList{"cues", "next", "selected", "show"}));
    // A playing cue's time moved: the playing lines.
    WebState e = a;
    // A line and its row are added together, since the two lists belong together index by index.
    e.playing.push_back({});
    e.playingRows.push_back(0);
    WebState f = e;
    f.playing[0].elapsed = "0:01";
    EXPECT_EQ(diff(e, f).keys(), QStringList{"playing"});
}

TEST(WebCommand, CommandsAreReadAndEverythingElseRefused) {
    using K = WebCommand::Kind;
    // The last column is the expected row. -1 means that none was given, which keeps a plain
    // "stop" apart from "stop" on row 0.
    const std::tuple<const char*, K, int> good[] = {
        {R"({"cmd":"go","id":7})", K::Go, -1},      {R"({"cmd":"select","row":3})", K::Select, 3},
        {R"({"cmd":"stop","row":0})", K::Stop, 0},  {R"({"cmd":"stop"})", K::Stop, -1},
        {R"({"cmd":"stopAll"})", K::StopAll, -1},   {R"({"cmd":"fadeAll"})", K::FadeAll, -1},
        {R"({"cmd":"previous"})", K::Previous, -1},
    };
    for (const auto& [text, kind, row] : good) {
        const WebCommandParse p = parseWebCommand(text);
        ASSERT_TRUE(p.ok) << text << p.error.toStdString();
        EXPECT_EQ(p.command.kind, kind) << text;
        EXPECT_EQ(p.command.row, row) << text;
    }
    EXPECT_EQ(parseWebCommand(R"({"cmd":"go","id":7})").command.id, 7);
    // Command names are case-sensitive, and "select" needs a row that is a whole number, not
    // negative, not text and within the range of an int, which 1e300 is far beyond.
    const char* bad[] = {"",
                         "go",
                         "[]",
                         R"({"cmd":"GO"})",
                         R"({"cmd":"open","file":"/etc/passwd"})",
                         R"({"cmd":"select"})",
                         R"({"cmd":"select","row":-1})",
                         R"({"cmd":"select","row":1.5})",
                         R"({"cmd":"select","row":"2"})",
                         R"({"cmd":"select","row":1e300})",
                         R"({"cmd":)"};
    for (const char* text : bad)
        EXPECT_FALSE(parseWebCommand(text).ok) << text;
    // Well-formed and with a known command, so the length is what gets it refused. A shorter
    // message with an extra field is accepted, as the server test with its 600-character "pad"
    // shows.
    QByteArray huge = R"({"cmd":"go","x":")" + QByteArray(2000, 'x') + R"("})";
    EXPECT_FALSE(parseWebCommand(huge).ok);
}
