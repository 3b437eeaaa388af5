// SPDX-License-Identifier: GPL-3.0-or-later
// OSC with the real program and liblo's own tools: an OSC cue as a desk
// receives it, and every address of the manual's OSC table, sent with
// oscsend, doing what the table says and answering so.
#include "audio/testmedia.h"
#include "common/inifile.h"
#include "support/freeports.h"
#include "support/osctools.h"
#include "support/testdir.h"
#include "tavrel/show/cuefile.h"
#include "tavrel/show/newcue.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

// An absent log gives an empty string, so callers can begin polling before the program has created
// the file.
QString readLog(const TestDir& dir) {
    QFile log(dir.path("LogFile.txt"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll());
}

// Counts over the whole log from its first byte, so a line written before the call satisfies it at
// once. The last read after the loop decides, so text arriving right at the 30 s limit still
// counts.
bool waitForLog(const TestDir& dir, const QString& text, int count = 1) {
    QElapsedTimer t;
    t.start();
    while (readLog(dir).count(text) < count && t.elapsed() < 30000)
        QThread::msleep(20);
    return readLog(dir).count(text) >= count;
}

// Cues 1-4 play a long tone side by side (Independent), cues 5 and 6 are
// typed OSC cues for a mixing desk (two messages in a bundle; one alone).
void writeShow(const TestDir& dir, const QString& show) {
    // Records are written by index from 0, while OSC addresses and the "Tone" names count from 1:
    // index 4 is the cue started by /tavrel/cue/5/start.
    CueFile f;
    f.open(show, true);
    CueRecord r = newCueRecord(Settings());
    // One minute of sound at 44.1 kHz, so that an "ended" message in a step comes from the stop or
    // fade just sent and not from the tone running out.
    r.File = writeConstWav(dir, "tone.wav", 60 * 44100, 0.25f);
    r.FadeTime = 5;
    r.CueType = "2";
    for (int i = 0; i < 4; ++i) {
        r.Description = QString("Tone %1").arg(i + 1);
        f.write(i, r);
    }
    r.Description = "Desk";
    r.CueType = "9";
    // For this cue type File holds the messages themselves: address, type tag and value, with a
    // semicolon between messages.
    r.File = "/ch/01/mix/fader ,f 0.75; /ch/01/config/name ,s \"Lead vox\"";
    f.write(4, r);
    r.File = "/ch/02/mix/fader ,f 0.75";
    f.write(5, r);
}

// The program on a show of writeShow, its OSC cues going to `cues` and its
// replies to `replies`.
struct OscProgram {
    // Declared before the process, so the directory object outlives it; the destructor body has by
    // then waited for the program to end.
    TestDir dir;
    QProcess p;
    int listen = freePort();
    OscProgram(int cues, int replies) {
        const QString show = dir.path("show.cue");
        writeShow(dir, show);
        const QString ini = dir.path("tavrel.ini");
        IniFile settings(ini);
        settings.writeString("Settings", "Logging", "1");
        // Without a guard time, a start that follows closely on another is not held back.
        settings.writeString("Settings", "GoGuardMs", "0");
        settings.writeString("Settings", "OSCSend", QString::number(cues));
        settings.writeString("Settings", "OSCReply", QString::number(replies));
        EXPECT_TRUE(useFreeNetworkPorts(ini));
        // Read back after useFreeNetworkPorts has settled the ports in the file, because oscsend
        // must aim at the port the program finds there.
        listen = settings.readInteger("Settings", "OSCListen", 0);
        // readLog looks for LogFile.txt in this directory.
        p.setWorkingDirectory(dir.root());
        // The exit limit ends the program even if the destructor never gets to send its signal; a
        // whole test has to fit within it.
        p.start(TAVREL_BIN, {show, "--settings", ini, "--exit-after", "180"});
        EXPECT_TRUE(p.waitForStarted());
    }
    bool ready() {
        // Both lines are needed: an open OSC port alone does not mean that the window has settled.
        // Each wait has its own 30 s.
        return waitForLog(dir, "OSC: listening on port") && waitForLog(dir, "Window settled");
    }
    ~OscProgram() {
        ::kill(pid_t(p.processId()), SIGTERM);
        // EXPECT, since gtest's fatal assertions cannot be used in a destructor. This also runs
        // when a test returns early from a failed ASSERT.
        EXPECT_TRUE(p.waitForFinished(30000)) << "the program did not end";
    }
    QString log() const { return readLog(dir); }
};

// The addresses of the manual's OSC table.
QStringList manualAddresses() {
    // The manual is looked for beside the program's binary. If it cannot be read the list is
    // empty, which the test treats as a failure.
    QFile f(QFileInfo(TAVREL_BIN).absolutePath() + "/tavrel-manual.html");
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString html = QString::fromUtf8(f.readAll());
    const int start = html.indexOf("<table id=\"osc-addresses\">");
    // If the table is not found, both searches give -1, the length becomes 0 and no address is
    // collected.
    const QString table = html.mid(start, html.indexOf("</table>", start) - start);
    QStringList out;
    // Takes the code text of a row's first cell as written, so a placeholder such as {n} stays in
    // the address and must be spelled the same in the steps.
    static const QRegularExpression row("<tr><td><code>([^<]+)</code>");
    for (auto it = row.globalMatch(table); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

} // namespace

// The desk sees the cue's two messages with their types, in one bundle.
TEST(OscRealProgram, ATypedOscCueReachesOscdumpWithItsTypes) {
    // Checked before any process starts, so a machine without the tools reports a skip instead of
    // a failure.
    if (!haveLiblosTools()) GTEST_SKIP() << "oscsend/oscdump (liblo-tools) are not installed";
    const int cues = freePort(), replies = freePort();
    // The listener is created before the program, so it is there for the first message, and it is
    // destroyed after it.
    OscDump desk(cues);
    OscProgram tavrel(cues, replies);
    ASSERT_TRUE(tavrel.ready()) << tavrel.log().toStdString();
    oscsend(tavrel.listen, {"/tavrel/cue/5/start"});
    // oscdump prints floats with six decimals, so the cue's 0.75 is expected as 0.750000.
    EXPECT_TRUE(desk.waitFor("/ch/01/mix/fader f 0.750000")) << desk.seen.toStdString();
    EXPECT_TRUE(desk.waitFor("/ch/01/config/name s \"Lead vox\"")) << desk.seen.toStdString();
    oscsend(tavrel.listen, {"/tavrel/cue/6/start"});
    EXPECT_TRUE(desk.waitFor("/ch/02/mix/fader f 0.750000")) << desk.seen.toStdString();
}

// Sends the steps in order to one running program and checks for each both the effect and the
// reply, then tries commands that cannot be carried out, and last compares the addresses used with
// the manual's table.
TEST(OscRealProgram, EveryAddressOfTheManualDoesWhatItsTableSays) {
    if (!haveLiblosTools()) GTEST_SKIP() << "oscsend/oscdump (liblo-tools) are not installed";
    const int cues = freePort(), replies = freePort(), subscriber = freePort();
    OscDump desk(cues), answers(replies), news(subscriber);
    OscProgram tavrel(cues, replies);
    ASSERT_TRUE(tavrel.ready()) << tavrel.log().toStdString();
    // Searches the whole log, which is enough because the steps start cues 2, 3, 4 and 1 once
    // each. The space after the number in "Playing 2 " keeps it from matching 20.
    const auto logHas = [&](const QString& text) { return waitForLog(tavrel.dir, text); };
    // What each tool printed before the step: a step looks at what came after.
    qsizetype answered = 0, told = 0;
    // The offsets are captured by reference, so the values set for the current step apply.
    // "/tavrel/selected is 2" is expected after the load and again after select/next; without an
    // offset the first would satisfy both.
    const auto another = [&](OscDump& d, const QString& line) {
        return d.waitForAfter(&d == &news ? told : answered, line);
    };
    // Sends a single state query and matches the pattern against what arrives after it, using its
    // own offset because the step's offset lies before the query. The patterns leave the two
    // floats open and fix the cue, its name and the closing word.
    const auto stateShows = [&](const QString& pattern) {
        const qsizetype from = answers.seen.size();
        oscsend(tavrel.listen, {"/tavrel/state"});
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        while (!re.match(answers.seen.mid(from)).hasMatch() && t.elapsed() < 30000)
            answers.read(100);
        return re.match(answers.seen.mid(from)).hasMatch();
    };
    const QString sub = QString::number(subscriber);
    // The order matters, as each step builds on the state left by those before: load selects cue
    // 2, go plays it, pause and resume act on it. Cues 2 and 3 have ended before cue 4 is paused,
    // resumed and faded by the commands that name no cue.
    const struct {
        // Empty for a step that tries another argument type or follows up an earlier step; it then
        // does not count towards the table.
        const char* address; // as the manual's table writes it
        QStringList send;
        std::function<bool()> did;
    } steps[] = {
        {"/tavrel/cue/{n}/load",
         {"/tavrel/cue/2/load"},
         [&] { return another(answers, "/tavrel/selected is 2 \"Tone 2\""); }},
        {"/tavrel/go", {"/tavrel/go"}, [&] { return logHas("Playing 2 "); }},
        {"/tavrel/cue/{n}/pause",
         {"/tavrel/cue/2/pause"},
         [&] { return stateShows("playing isffs 2 \"Tone 2\" [0-9.]+ [0-9.]+ \"paused\""); }},
        {"/tavrel/cue/{n}/resume",
         {"/tavrel/cue/2/resume"},
         [&] { return stateShows("playing isffs 2 \"Tone 2\" [0-9.]+ [0-9.]+ \"playing\""); }},
        {"/tavrel/cue/{n}/start", {"/tavrel/cue/3/start"}, [&] { return logHas("Playing 3 "); }},
        {"/tavrel/cue/{n}/stop",
         {"/tavrel/cue/3/stop"},
         [&] { return another(answers, "/tavrel/cue/3/ended s \"Tone 3\""); }},
        {"/tavrel/cue/{n}/fade",
         {"/tavrel/cue/2/fade"},
         [&] { return another(answers, "/tavrel/cue/2/ended s \"Tone 2\""); }},
        {"/tavrel/cue/start",
         {"/tavrel/cue/start", "i", "4"},
         [&] { return logHas("Playing 4 "); }},
        {"/tavrel/pause",
         {"/tavrel/pause"},
         [&] { return stateShows("playing isffs 4 \"Tone 4\" [0-9.]+ [0-9.]+ \"paused\""); }},
        {"/tavrel/resume",
         {"/tavrel/resume"},
         [&] { return stateShows("playing isffs 4 \"Tone 4\" [0-9.]+ [0-9.]+ \"playing\""); }},
        {"/tavrel/fadeall",
         {"/tavrel/fadeall"},
         [&] { return another(answers, "/tavrel/cue/4/ended s \"Tone 4\""); }},
        {"", {"/tavrel/cue/start", "s", "1"}, [&] { return logHas("Playing 1 "); }},
        {"/tavrel/stopall",
         {"/tavrel/stopall"},
         [&] { return another(answers, "/tavrel/cue/1/ended s \"Tone 1\""); }},
        {"", {"/tavrel/cue/load", "f", "1.0"}, [&] { return stateShows("state iii 1 2 0"); }},
        {"/tavrel/select/next",
         {"/tavrel/select/next"},
         [&] { return another(answers, "/tavrel/selected is 2 \"Tone 2\""); }},
        {"/tavrel/select/previous",
         {"/tavrel/select/previous"},
         [&] { return another(answers, "/tavrel/selected is 1 \"Tone 1\""); }},
        {"/tavrel/state",
         {"/tavrel/state"},
         [&] { return another(answers, "/tavrel/state iii 1 2 0"); }},
        {"/tavrel/ping", {"/tavrel/ping"}, [&] { return another(answers, "/tavrel/pong"); }},
        {"/tavrel/subscribe",
         {"/tavrel/subscribe", "ii", sub, "60"},
         [&] {
             // Subscribing alone must bring the current selection, next cue and state, with no
             // change to set them off.
             return another(news, "/tavrel/selected is 1 \"Tone 1\"") &&
                    another(news, "/tavrel/next is 2 \"Tone 2\"") &&
                    another(news, "/tavrel/state iii 1 2 0");
         }},
        {"",
         {"/tavrel/select/next"},
         [&] { return another(news, "/tavrel/selected is 2 \"Tone 2\""); }},
        {"/tavrel/unsubscribe",
         {"/tavrel/unsubscribe", "i", sub},
         [&] { return another(answers, "/tavrel/reply ss \"/tavrel/unsubscribe\" \"done\""); }},
    };
    std::set<QString> covered;
    for (const auto& s : steps) {
        // Both offsets are taken before sending, or a quick answer could fall in front of them and
        // be missed.
        answered = answers.seen.size();
        told = news.seen.size();
        oscsend(tavrel.listen, s.send);
        EXPECT_TRUE(s.did()) << s.send.join(' ').toStdString() << "\n"
                             << answers.seen.toStdString() << tavrel.log().toStdString();
        if (*s.address) covered.insert(s.address);
        // Queries are answered with what they ask; commands with their reply.
        if (s.send[0] != "/tavrel/state" && s.send[0] != "/tavrel/ping") {
            // Searched from the same offset as the effect, so it does not matter which of the two
            // arrived first. The reply names the address as sent, such as /tavrel/cue/2/pause, not
            // the manual's {n} form.
            EXPECT_TRUE(another(answers, "/tavrel/reply ss \"" + s.send[0] + "\" \"done\""))
                << s.send[0].toStdString();
        }
    }
    // After the unsubscription the subscriber hears nothing more.
    answered = answers.seen.size();
    told = news.seen.size();
    oscsend(tavrel.listen, {"/tavrel/select/previous"});
    EXPECT_TRUE(another(answers, "/tavrel/selected is 1 \"Tone 1\""));
    // The selection has already been confirmed on the reply port; these 300 ms give a stray
    // message to the subscriber time to show up.
    news.read(300);
    EXPECT_FALSE(news.seen.mid(told).contains("/tavrel/selected")) << news.seen.toStdString();

    // What cannot be done says so, and the text commands still answer "ok".
    oscsend(tavrel.listen, {"/tavrel/cue/stop", "s", "9"});
    // The show has six cues, so 9 does not exist and is refused. Cue 2 below does exist but was
    // faded out earlier, so stopping it is merely ignored.
    EXPECT_TRUE(answers.waitFor(
        "/tavrel/reply sss \"/tavrel/cue/stop\" \"refused\" \"there is no cue 9\""));
    oscsend(tavrel.listen, {"/tavrel/cue/2/stop"});
    EXPECT_TRUE(answers.waitFor(
        "/tavrel/reply sss \"/tavrel/cue/2/stop\" \"ignored\" \"cue 2 is not playing\""));
    oscsend(tavrel.listen, {"/tavrel", "s", "goto 3"});
    EXPECT_TRUE(answers.waitFor("/tavrel/reply ss \"goto 3\" \"ok\""));

    const QStringList table = manualAddresses();
    ASSERT_FALSE(table.isEmpty()) << "the manual has its OSC table";
    for (const QString& a : table)
        EXPECT_TRUE(covered.count(a)) << "no step for the manual's " << a.toStdString();
    // With every table address found among the steps, equal sizes also rule out a step whose
    // address the manual lacks. A row listed twice in the manual would fail here too, since the
    // set holds it once.
    EXPECT_EQ(covered.size(), size_t(table.size()));
}
