// SPDX-License-Identifier: GPL-3.0-or-later
// The web remote of the main window: a page on any browser that shows the
// list and the playing cues and fires them as the operator's controls would.
#include "common/dialogs.h"
#include "common/writelog.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/app/windowremote.h"
#include "tavrel/app/windowweb.h"
#include "tavrel/control/remotetarget.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/editorvalues.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>

namespace {

// While a command from the page runs, nothing may wait for the operator in a
// box: a message becomes a notice; the first message or notice is the page's
// answer. A question takes
// its most cautious answer and a file choice is cancelled.
class NoticeDialogs : public Dialogs {
public:
    // outer_ has to take the current dialogs before this object replaces them, or notices passed
    // on would come back here without end. The destructor puts the outer ones back, so objects of
    // this class must end in the reverse order of their making.
    NoticeDialogs() : outer_(dialogs()) { setDialogs(this); }
    ~NoticeDialogs() override { setDialogs(&outer_); }
    QString said;

    DialogButton message(const DialogMessage& m) override {
        outer_.notice(m);
        if (said.isEmpty()) said = m.text;
        // The order sets how cautious the answer is: Yes, No and Cancel together give Cancel, Yes
        // and No give No, and a lone Ok gives Ok.
        if (m.buttons & Cancel) return Cancel;
        if (m.buttons & No) return No;
        return m.buttons & Ok ? Ok : defaultAnswer(m.buttons);
    }
    void notice(const DialogMessage& m) override {
        outer_.notice(m);
        if (said.isEmpty()) said = m.text;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString folderName(const QString&, const QString&) override { return {}; }

private:
    Dialogs& outer_;
};

} // namespace

WindowWeb::WindowWeb(TTavrelForm& form, RemoteTarget& target) : form_(form), target_(target) {
    // Both callbacks hold this object's address, so the server must not call them once the object
    // is gone; the destructor stops it first.
    server_.state = [this] { return state(); };
    server_.execute = [this](const WebCommand& c, const QString& a) { return execute(c, a); };
}

WindowWeb::~WindowWeb() {
    stop();
}

void WindowWeb::start() {
    QMenu* options = nullptr;
    // The menu is found by its exact text, ampersand included. Without a match there is no item,
    // but the server can still start from the settings.
    for (QAction* a : form_.menuBar()->actions())
        if (a->menu() && a->text() == QLatin1String("&Options")) options = a->menu();
    // The check on item_ keeps a second start from adding the entry twice.
    if (options && !item_) {
        item_ = options->addAction(QStringLiteral("Web Remote"));
        item_->setObjectName(QStringLiteral("webRemoteItem"));
        item_->setCheckable(true);
        // Connected to triggered rather than toggled, so that setChecked in showInMenu does not
        // switch the server again.
        connect(item_, &QAction::triggered, this, &WindowWeb::switched);
    }
    if (form_.settings().WebRemotePort > 0) listen();
    showInMenu();
}

// Leaves WebRemotePort as it is, so the next start listens again; switching off in the menu sets
// it to 0 instead.
void WindowWeb::stop() {
    server_.stop();
}

void WindowWeb::switched(bool on) {
    Settings& s = form_.settings();
    if (on) {
        // port_ is the port last tried, or DefaultPort at first. Running on 9000 and switched off,
        // the setting becomes 0 while port_ stays 9000, so switching on takes 9000 again.
        if (s.WebRemotePort <= 0) s.WebRemotePort = port_;
        // A failed start is stored as off, so the next program start does not try that port again.
        if (!listen()) s.WebRemotePort = 0;
    } else {
        server_.stop();
        s.WebRemotePort = 0;
        LogAt(1, QStringLiteral("Web remote: switched off"));
    }
    form_.iniFile().writeInteger(QStringLiteral("Settings"), QStringLiteral("WebRemotePort"),
                                 s.WebRemotePort);
    // The click has already changed the tick; this sets it to what the server really does, which
    // matters when listening failed.
    showInMenu();
}

// A remote without codes gets random ones, stored at once, so that no code
// is built into the program and the operator reads them in the menu. The
// codes are kept as they are (the menu shows them), so the settings file that
// holds them is made readable by its owner alone (its later writes keep the
// mode).
void WindowWeb::makeCodes() {
    Settings& s = form_.settings();
    IniFile& ini = form_.iniFile();
    // Runs when the function is left, after the writes below, so a file they have just created is
    // covered too. It also runs when both codes were already there.
    const auto ownerOnly = qScopeGuard([&ini] {
        if (QFile::exists(ini.path()))
            QFile::setPermissions(ini.path(), QFile::ReadOwner | QFile::WriteOwner);
    });
    // A code of spaces alone counts as missing, since listen() trims the codes before use.
    if (s.WebRemoteCode.trimmed().isEmpty()) {
        s.WebRemoteCode = makePassCode();
        ini.writeString(QStringLiteral("Settings"), QStringLiteral("WebRemoteCode"),
                        s.WebRemoteCode);
    }
    if (s.WebRemoteViewCode.trimmed().isEmpty()) {
        // Drawn again until it differs, because listen() drops a view code equal to the control
        // code.
        do
            s.WebRemoteViewCode = makePassCode();
        while (s.WebRemoteViewCode == s.WebRemoteCode);
        ini.writeString(QStringLiteral("Settings"), QStringLiteral("WebRemoteViewCode"),
                        s.WebRemoteViewCode);
    }
}

bool WindowWeb::listen() {
    // Must come before the configuration is filled, which reads the codes from the same settings.
    makeCodes();
    const Settings& s = form_.settings();
    WebRemoteServer::Config c;
    c.port = quint16(s.WebRemotePort);
    c.controlCode = s.WebRemoteCode.trimmed();
    c.viewCode = s.WebRemoteViewCode.trimmed();
    if (c.viewCode == c.controlCode) c.viewCode.clear(); // the same code fires
    c.allowedHosts = HostFilter(s.AllowedHosts);
    QString why;
    // Noted before the start is tried, so a port that failed is also the one offered next time.
    port_ = c.port;
    if (server_.start(c, &why)) return true;
    const QString text =
        QStringLiteral("The web remote could not listen on port %1: %2").arg(c.port).arg(why);
    LogAt(1, text);
    ShowNotice(QStringLiteral("Web Remote"), text, DialogKind::Warning);
    return false;
}

void WindowWeb::showInMenu() {
    if (!item_) return;
    const Settings& s = form_.settings();
    const bool on = server_.running();
    item_->setChecked(on);
    // The two codes go in with one call, which replaces both markers in a single pass; a percent
    // sign in the first code is then not taken for a marker.
    item_->setText(on ? QStringLiteral("Web Remote (port %1, code %2, view code %3)")
                            .arg(server_.port())
                            .arg(s.WebRemoteCode, s.WebRemoteViewCode)
                      : QStringLiteral("Web Remote"));
}

WebState WindowWeb::state() const {
    WebState w;
    const Show& show = form_.cueShow();
    w.confirmGo = form_.settings().WebRemoteConfirmGo;
    // Without a show the page gets only the confirm setting, and the rows are not read.
    if (!target_.showLoaded()) return w;
    w.show = QFileInfo(show.cueFilePath()).completeBaseName();
    const CueListColours& colours = form_.listColours();
    const auto& rows = show.listRows();
    w.cues.reserve(rows.size());
    for (int r = 0; r < int(rows.size()); ++r) {
        WebCue c;
        c.number = rows[size_t(r)].number;
        c.description = rows[size_t(r)].description;
        const int type = show.data().at(r, Col::CueType).trimmed().toInt();
        c.type = cueTypeName(type);
        c.role = webRoleOf(type);
        // The colours may cover fewer rows than the list has; rows beyond them keep the colours a
        // new WebCue starts with.
        if (r < colours.rowCount()) {
            const RowColours& rc = colours.row(r);
            c.background = rc.background[2];
            c.text = rc.text[2];
            // A colour set for the type cell wins over the row's ordinary background there.
            c.typeColour = rc.typeCell.value_or(rc.background[1]);
        }
        w.cues.push_back(c);
    }
    w.selected = target_.selectedRow();
    // With 5 rows and row 4 selected there is no next cue, so -1; with -1 selected it is row 0, if
    // there is one.
    w.next = w.selected + 1 < int(rows.size()) ? w.selected + 1 : -1;
    // The engine may not exist yet; the playing lists then stay empty.
    if (const PlaybackEngine* p = form_.playback())
        for (const PlayingCue& c : p->playingCues()) {
            w.playing.push_back(
                playingLine(c, c.row < int(rows.size()) ? rows[size_t(c.row)].description : ""));
            // Pushed together with the line above, so that entry i of both lists is the same cue.
            w.playingRows.push_back(c.row);
        }
    return w;
}

QString WindowWeb::execute(const WebCommand& command, const QString& address) {
    // Has to live through the whole command, so that boxes opened inside run() are answered by it.
    NoticeDialogs quiet;
    const QString refused = run(command, address);
    // A refusal goes before anything said in a box. An empty answer means the command ran without
    // a word.
    return refused.isEmpty() ? quiet.said : refused;
}

QString WindowWeb::run(const WebCommand& command, const QString& address) {
    using Kind = WebCommand::Kind;
    if (!target_.showLoaded()) return QStringLiteral("No show is open");
    const int rows = target_.rowCount();
    const int selected = target_.selectedRow();
    // Refuses instead of wrapping round: Previous on row 0 asks for -1 and Next on the last row
    // asks for the row count, and both leave the selection alone.
    auto select = [&](int row) {
        if (row < 0 || row >= rows) return QStringLiteral("No such cue");
        target_.selectRow(row);
        return QString();
    };
    switch (command.kind) {
    case Kind::Go:
        // Asked with the same source text that pressPlayFrom gets, and before it, so a refused GO
        // starts nothing.
        if (!target_.goAllowed(QStringLiteral("web ") + address))
            return QStringLiteral("GO refused: too soon after the last GO (GO Protection)");
        target_.pressPlayFrom(QStringLiteral("web ") + address);
        return {};
    case Kind::Stop: {
        // A negative row means the page named none, and the selected cue is stopped instead.
        const int row = command.row >= 0 ? command.row : selected;
        if (row < 0 || row >= rows) return QStringLiteral("No such cue");
        target_.stopRow(row);
        return {};
    }
    case Kind::StopAll:
        target_.stopAll();
        return {};
    case Kind::Pause:
        target_.pause();
        return {};
    case Kind::Resume:
        target_.resume();
        return {};
    case Kind::FadeAll:
        target_.fadeAll();
        return {};
    case Kind::Previous:
        return select(selected - 1);
    case Kind::Next:
        return select(selected + 1);
    case Kind::Select:
        return select(command.row);
    }
    return {};
}

void TTavrelForm::startWeb() {
    if (!remote_) remote_ = std::make_unique<WindowRemote>(*this);
    // web_ keeps a reference to *remote_, so remote_ is made first and must not be replaced while
    // web_ exists. A second call reuses both.
    if (!web_) web_ = std::make_unique<WindowWeb>(*this, *remote_);
    web_->start();
}

void TTavrelForm::stopWeb() {
    if (web_) web_->stop();
}
