// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus: files, check items, background, skins, clock
// colour, font, run mode, help, about and update.
#include "tavrel/app/ttavrelform.h"

#include "tavrel/control/videocontrol.h"

#include "common/dialogs.h"
#include "common/writelog.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/skins.h"
#include "tavrel/control/videocontrol.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/editor/tdefaultsform.h"
#include "tavrel/playback/playbackengine.h"
#include "tavrel/show/listlayout.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QHostAddress>
#include <QLabel>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <tuple>

namespace {

constexpr int RecentFileTag = 0x4D5255; // marks the recent-file items of the File menu

// Takes the first IPv4 address that is not a loopback one, in the order the system lists them, so
// with several network adapters it is simply whichever comes first. The result is never empty:
// with no such address the loopback address is returned.
QString localIPv4() {
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QStringLiteral("127.0.0.1");
}

// "1.2.10" > "1.2.9"
bool newerVersion(const QString& offered, const QString& ours) {
    // The parts are compared as numbers from the left, and the first difference decides. For
    // "1.2.10" against "1.2.9" the first two parts are equal and 10 > 9 gives true, where a
    // comparison as text would put "10" before "9".
    const QStringList a = offered.split('.'), b = ours.split('.');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // The shorter version is filled up with zeros, so "1.2" and "1.2.0" count as equal. A part
        // that is not a number also becomes 0.
        const int x = i < a.size() ? a[i].toInt() : 0, y = i < b.size() ? b[i].toInt() : 0;
        if (x != y) return x > y;
    }
    // Equal versions are not newer, so the version already running is never offered.
    return false;
}

} // namespace

// The item writes straight into the caller's variable: the lambda keeps a reference, so the flag
// must live as long as the item does. The tick is set before the connection is made, so creating
// the item writes nothing. Slots run in the order they were connected, so a handler that a caller
// adds to the returned item's toggled signal already finds the new value in the flag.
QAction* TTavrelForm::checkItem(QMenu* menu, const QString& text, bool& flag) {
    QAction* a = menu->addAction(text);
    a->setCheckable(true);
    a->setChecked(flag);
    connect(a, &QAction::toggled, this, [&flag](bool on) { flag = on; });
    return a;
}

// Builds the menus once, with ticks from the settings as they stand at that moment; GetSkins fills
// the skin menu and brings the ticks up to date after the settings are read. The order of the top
// menus matters: GetSkins finds Options as the second entry of the menu bar.
void TTavrelForm::buildMenus() {
    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu_->addAction(QStringLiteral("New Cue File"), this, &TTavrelForm::menNewCueClick);
    fileMenu_->addAction(QStringLiteral("Open Cue File"), this, &TTavrelForm::OpenCueFileClick);
    fileMenu_->addAction(QStringLiteral("Close Cue File"), this, &TTavrelForm::closeCueFile);
    QAction* recentStart = fileMenu_->addSeparator();
    recentStart->setObjectName(QStringLiteral("recentStart"));
    buildToolMenus(recentStart);
    // ShowMRUList finds this separator by its object name and inserts the recent files in front of
    // it, so the name must stay the same in both places.
    fileMenu_->addSeparator()->setObjectName(QStringLiteral("recentEnd"));
    fileMenu_->addAction(QStringLiteral("Exit"), this, &QWidget::close);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    checkItem(options, QStringLiteral("Auto Open Cue File"), settings_.AutoOpen);
    timerDirItem_ = checkItem(options, QStringLiteral("Timer Counts Down"), settings_.TimerDir);
    // Runs after the connection made in checkItem, so applyPlaybackOptions already sees the new
    // TimerDir.
    connect(timerDirItem_, &QAction::toggled, this, [this] { applyPlaybackOptions(); });
    QAction* keep = checkItem(options, QStringLiteral("Enable Keep Alive"), settings_.KeepAlive);
    // The timer follows the tick at once. This also holds when GetSkins sets the tick from the
    // settings: if that changes the state, toggled fires and the timer is started or stopped here.
    connect(keep, &QAction::toggled, this, [this](bool on) {
        on ? timers_.start(QStringLiteral("KeepTimer")) : timers_.stop(QStringLiteral("KeepTimer"));
    });
    checkItem(options, QStringLiteral("Action Cue reminder"), settings_.Reminder);
    checkItem(options, QStringLiteral("Auto increment Cue Call"), settings_.AutoIncrement);
    // Settings of the defaults dialog: kept in the settings file at once, as
    // that dialog keeps them.
    for (const auto& [text, key, flag] :
         {std::tuple{"Add Control cue", "AddControl", &settings_.AddControl},
          std::tuple{"Auto Color cues", "Autocolor", &settings_.Autocolor}}) {
        // Two steps follow a click: checkItem's own connection changes the flag in memory, then
        // this one writes the same value to the settings file under the given key.
        connect(checkItem(options, QString::fromLatin1(text), *flag), &QAction::toggled, this,
                [this, key = QString::fromLatin1(key)](bool on) {
                    ini_.writeBool(QStringLiteral("Settings"), key, on);
                });
    }
    // The defaults dialog is looked up among the window's children at each click; if there is
    // none, the item does nothing.
    options->addAction(QStringLiteral("Set Cue Add Defaults"), this, [this] {
        if (auto* defaults = findChild<TDefaultsForm*>()) defaults->exec();
    });
    options->addSeparator();

    QMenu* background = options->addMenu(QStringLiteral("Set Background"));
    auto* schemes = new QActionGroup(this);
    // The position in this array is cast to ColourScheme and stored as DarkColor, so the order
    // must match the enum and the indices of schemeItems_.
    const char* schemeNames[] = {"Light", "Dark", "Black"};
    for (int i = 0; i < 3; ++i) {
        QAction* a = background->addAction(QLatin1String(schemeNames[i]));
        a->setCheckable(true);
        schemes->addAction(a);
        schemeItems_[i] = a;
        // Connected to triggered and not toggled: setScheme ticks the item itself, and setChecked
        // emits only toggled, so it does not call itself again.
        connect(a, &QAction::triggered, this, [this, i] { setScheme(ColourScheme(i)); });
    }
    skinMenu_ = options->addMenu(QStringLiteral("Set Skin"));
    QMenu* runMode = options->addMenu(QStringLiteral("Run Mode"));
    auto* modes = new QActionGroup(this);
    // The position is the run mode number handed to runModeChosen, and setRunMode uses it to index
    // runModeItems_. A new mode needs its place here, a larger array and a wider range check
    // there.
    const char* modeNames[] = {"Build", "Theatre", "Num Pad", "Build/Static"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = runMode->addAction(QLatin1String(modeNames[i]));
        a->setCheckable(true);
        modes->addAction(a);
        runModeItems_[i] = a;
        connect(a, &QAction::triggered, this, [this, i] { runModeChosen(i); });
    }
    // Each of these builders gets the same Options menu to add its items to, so the order of the
    // calls is the order the operator sees.
    buildPlaybackMenus(options);
    buildOperatorMenus(options);
    buildVideoMenus(options);
    buildPowerMenu(options);
    options->addAction(QStringLiteral("Change Clock Color"), this, &TTavrelForm::showClockColours);
    options->addAction(QStringLiteral("Set Cue Text Font"), this,
                       &TTavrelForm::SetCueTextFontClick);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Manual"), this, &TTavrelForm::ManualClick);
    help->addAction(QStringLiteral("Check for Update"), this, &TTavrelForm::CheckForUpdateClick);
    help->addAction(QStringLiteral("About"), this, &TTavrelForm::AboutClick);

    // The activated signal comes only from a choice by the user. Filling the box and setting its
    // current index in showClockColours therefore does not change the colour.
    connect(clockColours_, &QComboBox::activated, this, &TTavrelForm::clockColourChosen);
}

// The menu items that follow settings read at creation.
void TTavrelForm::GetSkins() {
    // The skin menu is emptied first, so that a second call does not double the entries. actions()
    // returns its own list, so deleting the items, which takes them out of the menu, does not
    // upset the loop.
    for (QAction* a : skinMenu_->actions())
        delete a;
    delete skinGroup_;
    skinGroup_ = new QActionGroup(this);
    for (int i = 0; i < Skins::count(); ++i) {
        // Items are added in skin order and nothing else goes into this menu here, so the position
        // of an item is its skin number. SkinClick relies on that when it ticks items[index].
        QAction* a = skinMenu_->addAction(Skins::name(i));
        a->setCheckable(true);
        a->setChecked(i == settings_.SkinNum);
        skinGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { SkinClick(i); });
    }
    // Only the index is limited, not the setting: a DarkColor of 7 ticks item 2 and stays 7 in the
    // settings. The run mode below is treated the same way.
    const int scheme = std::clamp(settings_.DarkColor, 0, 2);
    schemeItems_[scheme]->setChecked(true);
    runModeItems_[std::clamp(settings_.Runmode, 0, 3)]->setChecked(true);
    showPlaybackChoices();
    showVideoChoices();
    showPowerChoices();
    // The check items were made before the settings were read.
    for (QAction* a : menuBar()->actions()[1]->menu()->actions()) {
        // Items are recognised by their caption, so a text changed in buildMenus must be changed
        // here too. A tick that really changes emits toggled, so the handlers connected in
        // buildMenus run as if the operator had clicked.
        const QString t = a->text();
        if (t == QLatin1String("Auto Open Cue File"))
            a->setChecked(settings_.AutoOpen);
        else if (t == QLatin1String("Timer Counts Down"))
            a->setChecked(settings_.TimerDir);
        else if (t == QLatin1String("Enable Keep Alive"))
            a->setChecked(settings_.KeepAlive);
        else if (t == QLatin1String("Action Cue reminder"))
            a->setChecked(settings_.Reminder);
        else if (t == QLatin1String("Auto increment Cue Call"))
            a->setChecked(settings_.AutoIncrement);
    }
}

// Numbers outside the skin list are ignored and leave the setting as it is. The tick is set here
// as well, so the menu is right when the call does not come from a click; setChecked does not emit
// triggered, so this does not loop.
void TTavrelForm::SkinClick(int index) {
    if (index < 0 || index >= Skins::count()) return;
    settings_.SkinNum = index;
    const QList<QAction*> items = skinMenu_->actions();
    if (index < items.size()) items[index]->setChecked(true);
    applySkin();
}

// A skin number without a name falls back to skin 1, and this is stored in the settings. It has to
// happen before applySchemeToWindow, which builds the style sheet from SkinNum.
void TTavrelForm::applySkin() {
    if (Skins::name(settings_.SkinNum).isEmpty()) {
        WriteLog("Skin " + QString::number(settings_.SkinNum) + " does not exist");
        settings_.SkinNum = 1;
    }
    applySchemeToWindow();
}

// Recent files ------------------------------------------------------------

void TTavrelForm::ShowMRUList() {
    // Only items carrying the tag are removed; for the other File items the missing property reads
    // as 0. Without this step each call would add the whole list again.
    for (QAction* a : fileMenu_->actions())
        if (a->property("recentFile").toInt() == RecentFileTag) delete a;
    // If the separator is not found, end stays null and insertAction appends the items at the
    // bottom of the menu.
    QAction* end = nullptr;
    for (QAction* a : fileMenu_->actions())
        if (a->objectName() == QLatin1String("recentEnd")) end = a;
    const QStringList& items = mru_.items();
    for (int i = 0; i < items.size(); ++i) {
        // The action remembers a position in mru_, not a path, so the items must be rebuilt when
        // the order of the list changes. Inserting each one before the same separator keeps the
        // order of the list.
        auto* a = new QAction(RecentFiles::caption(i, items[i]), fileMenu_);
        a->setProperty("recentFile", RecentFileTag);
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] { MRUHandler(i); });
        fileMenu_->insertAction(end, a);
    }
}

void TTavrelForm::MRUHandler(int index) {
    if (index < 0 || index >= mru_.items().size()) return;
    // A copy, because AddToMRU gets this path while it changes the list the path came from.
    const QString path = mru_.items()[index];
    if (QFileInfo(path).isFile()) {
        // OpenCueFile takes no argument, so the path must be set before it is called.
        show_.setCueFilePath(path);
        mru_.AddToMRU(path, settings_.MRUMax);
        ShowMRUList();
        show_.OpenCueFile();
        return;
    }
    ShowMessage(QStringLiteral("Could not Open"), "Unable to find the file\r\n" + path + ".",
                DialogKind::Error, Ok);
    mru_.remove(index); // the menu keeps the item until it is rebuilt
}

void TTavrelForm::OpenCueFileClick() {
    // The dialog is given the folder of the current show to start in, or an empty string when no
    // show has a path.
    const QString folder =
        show_.cueFilePath().isEmpty() ? QString() : QFileInfo(show_.cueFilePath()).absolutePath();
    const QString path = dialogs().openFileName(QStringLiteral("Select Cue file"),
                                                QStringLiteral("Cue Files (*.cue)|*.CUE"), folder);
    // An empty path means that no file was chosen; the current show then stays as it is.
    if (!path.isEmpty()) openShow(path);
}

// The show is written as it is edited, so only what plays and an open
// editor stand in the way: the editor is left first (it says why), playing
// cues are stopped when the operator agrees.
void TTavrelForm::closeCueFile() {
    // There is nothing to close only if no show is loaded and no path is set. A path without a
    // loaded show still goes through, so that it can be closed too.
    if (!show_.showLoaded() && show_.cueFilePath().isEmpty()) return;
    if (editor_ && editor_->isVisible()) {
        ShowMessage(QStringLiteral("Close Cue File"),
                    QStringLiteral("Please finish editing the cue first."), DialogKind::Information,
                    Ok);
        editor_->raise();
        editor_->activateWindow();
        return;
    }
    // A running video counts as playing even when the list of playing cues is empty. Without
    // playback_ nothing counts as playing, and the question below is skipped.
    const bool playing =
        playback_ && (!playback_->playingCues().empty() || (video_ && video_->videoRunning()));
    if (playing &&
        ShowMessage(QStringLiteral("Close Cue File"),
                    QStringLiteral("Cues are playing. Stop them and close the cue file?"),
                    DialogKind::Confirmation, Yes | No) != Yes)
        return;
    // The cues are stopped even if none was found playing. Pending events are then handled while
    // the show is still there, and the path is logged before closeShow is called.
    stopAllCues();
    processEvents();
    LogAt(1, "Cue file closed: " + show_.cueFilePath());
    show_.closeShow();
    setWindowTitle(noShowTitle());
}

// Opens a show from a path the caller already has, without checking that the file exists. The
// order is the one MRUHandler uses: the path first, then the recent list, then the load.
void TTavrelForm::openShow(const QString& path) {
    show_.setCueFilePath(path);
    mru_.AddToMRU(path, settings_.MRUMax);
    show_.OpenCueFile();
}

// Clock colour ------------------------------------------------------------

void TTavrelForm::showClockColours() {
    // The box is refilled on every call, so it is emptied first. Each named colour is stored as
    // the item's data, and clockColourChosen reads it back from there.
    clockColours_->clear();
    for (const QString& name : QColor::colorNames()) {
        const QColor c(name);
        QPixmap swatch(12, 12);
        swatch.fill(c);
        clockColours_->addItem(QIcon(swatch), name, c);
    }
    // Has no colour as data, which is how clockColourChosen tells it from the named ones.
    clockColours_->addItem(QStringLiteral("Custom..."));
    // If the present clock colour has no entry in the list, findData gives -1 and nothing is shown
    // as selected.
    clockColours_->setCurrentIndex(clockColours_->findData(Colors::toQColor(settings_.ClkColor)));
    // The box stands in for the clock while a colour is picked; clockColourChosen swaps them back.
    clock_->hide();
    clockColours_->show();
    clockColours_->showPopup();
}

void TTavrelForm::clockColourChosen(int index) {
    QColor chosen = clockColours_->itemData(index).value<QColor>();
    // Reached for "Custom...", whose missing data converts to an invalid QColor. A cancelled
    // colour dialog also returns an invalid colour, so the old ClkColor is kept, but the clock
    // still comes back in place of the box.
    if (!chosen.isValid())
        chosen = QColorDialog::getColor(Colors::toQColor(settings_.ClkColor), this);
    if (chosen.isValid()) settings_.ClkColor = Colors::fromQColor(chosen);
    applyClockColour();
    clockColours_->hide();
    clock_->show();
}

// Font --------------------------------------------------------------------

void TTavrelForm::SetCueTextFontClick() {
    bool ok = false;
    const QFont chosen =
        QFontDialog::getFont(&ok, list_->font(), this, QStringLiteral("Select Cue Font"));
    if (!ok) return;
    // Starts from the present font, so whatever the dialog does not supply keeps its value.
    ListFont f = font_;
    f.name = chosen.family();
    // Qt returns -1 as the point size of a font that is sized in pixels; the previous size is then
    // kept.
    if (chosen.pointSize() > 0) f.size = chosen.pointSize();
    // The four marks are packed as bits: a bold italic font gives Bold | Italic. setListFont tests
    // the same bits to build the QFont again.
    f.style = (chosen.bold() ? ListFont::Bold : 0) | (chosen.italic() ? ListFont::Italic : 0) |
              (chosen.underline() ? ListFont::Underline : 0) |
              (chosen.strikeOut() ? ListFont::StrikeOut : 0);
    setListFont(f);
    // Reading the show again rebuilds the rows in the new font, as runModeChosen does for a new
    // layout.
    if (show_.showLoaded()) show_.ReadCues(show_.cueFilePath());
}

// Help --------------------------------------------------------------------

void TTavrelForm::ManualClick() {
    // Checked first, so that a missing file and a missing program to show it give the operator
    // different messages.
    if (!QFileInfo(helpFile_).isFile()) {
        ShowMessage(QStringLiteral("Manual"), "The manual was not found:\n" + helpFile_,
                    DialogKind::Warning, Ok);
        return;
    }
    // Without a browser or a launcher nothing opens: the operator is told
    // where the file is, to open it by other means.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile_)))
        ShowMessage(QStringLiteral("Manual"),
                    "No program to show the manual was found. The manual is the file:\n" +
                        QDir::toNativeSeparators(helpFile_),
                    DialogKind::Information, Ok);
}

void TTavrelForm::AboutClick() {
    QDialog about(this);
    about.setWindowTitle(QStringLiteral("About Tavrel"));
    auto* layout = new QVBoxLayout(&about);
    auto* name = new QLabel(QStringLiteral("Tavrel Studio Reri"), &about);
    QFont big = name->font();
    big.setPointSize(16);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);
    layout->addWidget(new QLabel("Version " + QApplication::applicationVersion(), &about));
    // An address supplied by hooks_ takes precedence; the system's own list is asked only when
    // that is empty.
    const QString address = hooks_->localAddress().isEmpty() ? localIPv4() : hooks_->localAddress();
    layout->addWidget(new QLabel("Local IP address: " + address, &about));
    auto* buttons = new QDialogButtonBox(&about);
    // A button with RejectRole only makes the button box emit rejected, so the connection below is
    // needed for it to close the dialog.
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, &about, &QDialog::reject);
    layout->addWidget(buttons);
    about.exec();
}

// Looks for a newer version at the update address (settings key UpdateURL).
// The update information file holds "Version=x.y.z" and, optionally,
// "Download=<address>". The program only tells the operator; it never replaces
// its own files.
void TTavrelForm::CheckForUpdateClick() {
    const QString title = QStringLiteral("Tavrel Update");
    const QUrl url(settings_.UpdateURL);
    // Only https, http and file are accepted. An address with another scheme gets the same message
    // as an empty one, and no request is made.
    const QString scheme = url.scheme().toLower();
    if (settings_.UpdateURL.isEmpty() || !url.isValid() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http") &&
         scheme != QLatin1String("file"))) {
        ShowMessage(title,
                    QStringLiteral("No update address is set. Put it in the settings file as "
                                   "UpdateURL=https://..."),
                    DialogKind::Information, Ok);
        return;
    }
    // The method returns as soon as the request is started; the answer is handled in the finished
    // lambda. Each check has its own manager, which is released there together with its reply.
    auto* net = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // The value is in milliseconds: after 10 seconds without any data the request is aborted,
    // which ends in the "could not be reached" message.
    request.setTransferTimeout(10000);
    QNetworkReply* reply = net->get(request);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 got, qint64 total) {
        // The total is -1 while the size is unknown, and the bar is then left alone. Multiplying
        // before dividing keeps the fraction: 300 of 1200 bytes gives 30000 / 1200 = 25, while 300
        // / 1200 would be 0.
        if (total > 0) progress_->setValue(int(got * 100 / total));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, net, title] {
        progress_->setValue(0);
        // A file address has no HTTP status, so this becomes 0, and a missing file is recognised
        // by the reply's error instead.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // At most 65536 bytes are looked at; anything beyond that is ignored.
        const QByteArray body = reply->read(64 * 1024);
        // Tested before the general error, because a 404 is an error of the reply too and would
        // otherwise be reported as an unreachable server.
        if (status == 404 || reply->error() == QNetworkReply::ContentNotFoundError) {
            ShowMessage(title, QStringLiteral("\rUpdate file not found!"), DialogKind::Information,
                        Ok);
        } else if (reply->error() != QNetworkReply::NoError) {
            ShowMessage(title, "The update server could not be reached.\n" + reply->errorString(),
                        DialogKind::Information, Ok);
        } else {
            QString version, download;
            for (const QString& line : QString::fromUtf8(body).split('\n')) {
                // The key ends at the first "=" and the value is everything after it, so an
                // address that contains "=" itself stays whole. Trimming also removes the "\r" of
                // Windows line ends. If a key is repeated, the last line counts.
                const QString key = line.section('=', 0, 0).trimmed();
                const QString value = line.section('=', 1).trimmed();
                if (key.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0)
                    version = value;
                if (key.compare(QLatin1String("Download"), Qt::CaseInsensitive) == 0)
                    download = value;
            }
            // A file that arrived but has no version in it is reported like one that is missing.
            if (version.isEmpty())
                ShowMessage(title, QStringLiteral("\rUpdate file not found!"),
                            DialogKind::Information, Ok);
            else if (newerVersion(version, QApplication::applicationVersion()))
                ShowMessage(title,
                            "Version " + version + " is available." +
                                (download.isEmpty() ? QString() : "\n" + download),
                            DialogKind::Information, Ok);
            else
                ShowMessage(title,
                            "Tavrel " + QApplication::applicationVersion() + " is up to date.",
                            DialogKind::Information, Ok);
        }
        // Deleted later, not at once, since this code runs inside a signal of the reply itself.
        reply->deleteLater();
        net->deleteLater();
    });
}

// Options: the play key, the volume curve, the master volume source and the
// cue checks.
void TTavrelForm::buildPlaybackMenus(QMenu* options) {
    playKeyMenu_ = options->addMenu(QStringLiteral("Play Key"));
    auto* keys = new QActionGroup(this);
    // The order is relied on elsewhere: setRunMode reads playKeyItems_[1] as the space bar (32)
    // and takes 13 otherwise, and showPlaybackChoices picks the item the same way.
    const std::pair<const char*, int> keyItems[] = {{"Enter / Return", 13}, {"Space Bar", 32}};
    for (size_t i = 0; i < 2; ++i) {
        QAction* a = playKeyMenu_->addAction(QLatin1String(keyItems[i].first));
        a->setCheckable(true);
        keys->addAction(a);
        playKeyItems_[i] = a;
        const int code = keyItems[i].second;
        connect(a, &QAction::triggered, this, [this, code] { settings_.PlayKey = code; });
    }
    // Shares the menu with the two keys but is not in their group, so it can be ticked along with
    // either of them.
    pageDownItem_ = checkItem(playKeyMenu_, QStringLiteral("+ Page Down"), settings_.AddPgDn);

    QMenu* curve = options->addMenu(QStringLiteral("Set Volume Curve"));
    auto* curves = new QActionGroup(this);
    // The position is stored as VolumeCurve. Position 1 is also what levelChanged tests when it
    // chooses how the level labels are written.
    const char* curveNames[] = {"Linear", "Logarithmic", "Extended Fade"};
    for (int i = 0; i < 3; ++i) {
        QAction* a = curve->addAction(QLatin1String(curveNames[i]));
        a->setCheckable(true);
        curves->addAction(a);
        curveItems_[i] = a;
        connect(a, &QAction::triggered, this, [this, i] {
            settings_.VolumeCurve = i;
            // Running playback takes the new curve at once; before it exists, only the setting
            // changes.
            if (playback_) playback_->setVolumeCurve(i);
        });
    }
    QMenu* master = options->addMenu(QStringLiteral("Set Master Volume"));
    auto* sources = new QActionGroup(this);
    const char* sourceNames[] = {"From Cue File", "From Program Start"};
    for (int i = 0; i < 2; ++i) {
        QAction* a = master->addAction(QLatin1String(sourceNames[i]));
        a->setCheckable(true);
        sources->addAction(a);
        masterItems_[i] = a;
        // SetMVol is a bool: false for "From Cue File" at position 0, true for "From Program
        // Start" at position 1.
        connect(a, &QAction::triggered, this, [this, i] { settings_.SetMVol = i == 1; });
    }
    options->addSeparator();
    // Both cue checks do nothing as long as there is no playback.
    options->addAction(QStringLiteral("&Quick Cue Check"), this, [this] {
        if (playback_) playback_->menQuickClick();
    });
    options->addAction(QStringLiteral("&Slow Cue Check"), this, [this] {
        if (playback_) playback_->menSlowClick();
    });
    options->addSeparator();
}

// The playback choices as the settings have them (read after the menus were made).
void TTavrelForm::showPlaybackChoices() {
    // Setting this tick can emit toggled and so reach applyPlaybackOptions. The grouped items
    // below listen to triggered only, so ticking them does not write back to the settings.
    timerDirItem_->setChecked(settings_.TimerDir);
    // Any key code other than 32 is shown as Enter / Return.
    playKeyItems_[settings_.PlayKey == 32 ? 1 : 0]->setChecked(true);
    pageDownItem_->setChecked(settings_.AddPgDn);
    // Limits only the tick: a VolumeCurve of 5 marks "Extended Fade", while the setting itself
    // stays 5.
    curveItems_[std::clamp(settings_.VolumeCurve, 0, 2)]->setChecked(true);
    masterItems_[settings_.SetMVol ? 1 : 0]->setChecked(true);
    // The same rule as in setRunMode: in "Num Pad" mode the play key is fixed and its menu is
    // locked.
    playKeyMenu_->setEnabled(settings_.Runmode != ListLayout::NumPad);
}
