// SPDX-License-Identifier: GPL-3.0-or-later
// The manual's key table against the keys the main window really handles:
// every key (plain, or in Num Pad mode from the keypad) is pressed on the
// window, and the keys it takes must be the keys the manual lists.
#include "audio/testmedia.h"
#include "common/dialogs.h"
#include "support/testdir.h"
#include "support/testshow.h"
#include "tavrel/app/appservices.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/audio/audiodevice.h"
#include "tavrel/show/listlayout.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Reads the key names out of the data-keys attributes in the HTML manual that lies beside the
// program binary. If the file can't be opened, the expectation fails but the test goes on with an
// empty set, so every handled key is then reported as missing too.
QSet<QString> manualKeys() {
    QFile f(QFileInfo(TAVREL_BIN).absolutePath() + "/tavrel-manual.html");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    const QString html = QString::fromUtf8(f.readAll());
    QSet<QString> keys;
    static const QRegularExpression row("data-keys=\"([^\"]+)\"");
    // The alternatives are tried in order: the two that contain a space must come before \S+, or
    // "Keypad 7" would split into "Keypad" and "7". The attribute "Keypad 7 Ctrl+T", for instance,
    // gives the two names "Keypad 7" and "Ctrl+T".
    static const QRegularExpression name("(Keypad \\S|Page Down|\\S+)");
    for (auto it = row.globalMatch(html); it.hasNext();)
        for (auto n = name.globalMatch(it.next().captured(1)); n.hasNext();)
            keys << n.next().captured(1);
    return keys;
}

// The name is a borrowed pointer, so its text must outlive the candidate. An empty name means that
// the key is pressed but not recorded.
struct Candidate {
    int key;
    const char* name;
};

} // namespace

TEST(ManualKeys, TheKeyTableListsEveryKeyTheWindowHandles) {
    TestDir dir;
    ScopedScriptedDialogs dialogs;
    const QString savedCwd = QDir::currentPath();
    {
        auto backend = std::make_unique<audio::NullBackend>(std::vector<int>{2}, 256);
        AppServices services(std::move(backend));
        const QString tone = writeConstWav(dir, "tone.wav", 4410, 0.1f);
        // Cues on every F key, so that the F keys act.
        const QString path = dir.path("show.cue");
        // Cues 0 to 11 get trigger keys 1 to 12; the last two cues get 0.
        ASSERT_TRUE(writeTestShow(path, 14, [&](int i, CueRecord& r) {
            r.File = tone;
            r.CueType = "2";
            r.TriggerKey = i < 12 ? i + 1 : 0;
        }));
        TTavrelForm form(dir.path("tavrel.ini"), &services);
        form.show();
        form.openShow(path);
        QElapsedTimer t;
        t.start();
        // qWait runs the event loop, without which the first activation could not proceed; after
        // 10 s the test goes on regardless.
        while (form.firstActivation() && t.elapsed() < 10000)
            QTest::qWait(20);
        form.settings().AddPgDn = true;

        // Space has no name here because it is counted only later, once it has been made the play
        // key.
        std::vector<Candidate> candidates{{Qt::Key_Escape, "Esc"},
                                          {Qt::Key_Return, "Enter"},
                                          {Qt::Key_Space, ""},
                                          {Qt::Key_Tab, "Tab"},
                                          {Qt::Key_Backspace, "Backspace"},
                                          {Qt::Key_Insert, "Insert"},
                                          {Qt::Key_Delete, "Delete"},
                                          {Qt::Key_Home, "Home"},
                                          {Qt::Key_End, "End"},
                                          {Qt::Key_PageUp, "Page Up"},
                                          {Qt::Key_PageDown, "Page Down"},
                                          {Qt::Key_Left, "Left"},
                                          {Qt::Key_Right, "Right"},
                                          {Qt::Key_Up, "Up"},
                                          {Qt::Key_Down, "Down"}};
        // These arrays own the text that the candidates point to. Each element is filled before
        // its pointer is taken and is not changed afterwards, which keeps the pointers valid.
        static QByteArray letters[26], fkeys[12];
        for (int i = 0; i < 26; ++i) {
            letters[i] = QByteArray(1, char('A' + i));
            candidates.push_back({Qt::Key_A + i, letters[i].constData()});
        }
        for (int i = 0; i < 12; ++i) {
            fkeys[i] = "F" + QByteArray::number(i + 1);
            candidates.push_back({Qt::Key_F1 + i, fkeys[i].constData()});
        }
        QSet<QString> handled;
        // Calls the form's handlers directly, so focus and event delivery play no part. The result
        // is what FormKeyDown returns; the release follows each press so that no key stays down
        // for the next one.
        const auto press = [&](int key, Qt::KeyboardModifiers mods) {
            QKeyEvent down(QEvent::KeyPress, key, mods);
            QKeyEvent up(QEvent::KeyRelease, key, mods);
            const bool taken = form.FormKeyDown(&down);
            form.FormKeyUp(&up);
            return taken;
        };
        for (const Candidate& c : candidates)
            if (press(c.key, Qt::NoModifier) && *c.name) handled << c.name;
        form.settings().PlayKey = 32; // Space chosen as the play key
        if (press(Qt::Key_Space, Qt::NoModifier)) handled << "Space";
        // In this mode the digits carry KeypadModifier, which tells them from the digit row. The
        // recorded names, such as "Keypad 7", have the form that manualKeys() extracts.
        form.settings().Runmode = ListLayout::NumPad;
        for (int d = 0; d <= 9; ++d)
            if (press(Qt::Key_0 + d, Qt::KeypadModifier)) handled << "Keypad " + QString::number(d);
        if (press(Qt::Key_Period, Qt::KeypadModifier)) handled << "Keypad .";
        if (press(Qt::Key_Minus, Qt::KeypadModifier)) handled << "Keypad -";
        // The mode and the play key are set back before the combinations are pressed below; 13 is
        // the code of Enter.
        form.settings().Runmode = 0;
        form.settings().PlayKey = 13;

        QSet<QString> listed = manualKeys(), combos;
        for (const QString& k : listed)
            if (k.contains('+')) combos << k;
        // Combinations such as "Ctrl+T" never enter the handled set, so they have to leave the
        // list before the comparison in both directions.
        listed -= combos;
        // With nothing handled, the first loop below would pass without checking anything.
        EXPECT_FALSE(handled.isEmpty());
        for (const QString& k : handled)
            EXPECT_TRUE(listed.contains(k)) << "the manual misses " << k.toStdString();
        for (const QString& k : listed)
            EXPECT_TRUE(handled.contains(k)) << "the window does not handle " << k.toStdString();
        // The combinations the manual names act as well.
        const std::map<QString, std::pair<int, Qt::KeyboardModifiers>> combo{
            {"Ctrl+T", {Qt::Key_T, Qt::ControlModifier}},
            {"Alt+Up", {Qt::Key_Up, Qt::AltModifier}},
            {"Alt+Down", {Qt::Key_Down, Qt::AltModifier}},
            {"Alt+Enter", {Qt::Key_Return, Qt::AltModifier}}};
        for (const QString& k : combos) {
            // Stops before combo.at(), which would throw for a combination that has no entry in
            // the map.
            ASSERT_TRUE(combo.count(k)) << "unknown key in the manual: " << k.toStdString();
            EXPECT_TRUE(press(combo.at(k).first, combo.at(k).second)) << k.toStdString();
        }
        form.close();
    }
    // The working directory belongs to the whole process, so it is put back for later tests, after
    // the form and the services are gone.
    QDir::setCurrent(savedCwd);
}
