// SPDX-License-Identifier: GPL-3.0-or-later
// The cue file tools of the File menu: each item calls the command of the
// core, which asks and tells through the Dialogs service.
#include "tavrel/app/ttavrelform.h"

#include "tavrel/tools/cuefilecommands.h"

#include <QMenu>
#include <QSlider>

// Fills the File menu with the cue file commands, all placed ahead of the given action. One
// CueFileCommands object is made first and kept by the window; it works on the window's show and
// settings, and reaches back through two hooks for the master level and for opening a show. Each
// item looks that object up when clicked, so it has to live as long as the menu can be used.
void TTavrelForm::buildToolMenus(QAction* before) {
    CueFileCommands::Hooks hooks;
    // Read at the time of asking: the slider's present value if there is a slider, otherwise the
    // stored level.
    hooks.masterVolume = [this] { return master_ ? master_->value() : settings_.MasterLevel; };
    hooks.openShow = [this](const QString& path) { openShow(path); };
    cueTools_ = std::make_unique<CueFileCommands>(show_, settings_, std::move(hooks));

    using Command = void (CueFileCommands::*)();
    const auto item = [&](const QString& text, Command command) {
        auto* a = new QAction(text, fileMenu_);
        connect(a, &QAction::triggered, this, [this, command] { (cueTools_.get()->*command)(); });
        // Every insertion goes directly ahead of the same action, so the items appear in the order
        // of the calls below.
        fileMenu_->insertAction(before, a);
    };
    const auto separator = [&] { fileMenu_->insertSeparator(before); };
    const auto import = [&](const QString& text, CueImport::Layout layout) {
        auto* a = new QAction(text, fileMenu_);
        // The layout is captured by value, because the helper's arguments are gone by the time of
        // the click.
        connect(a, &QAction::triggered, this, [this, layout] { cueTools_->importClick(layout); });
        fileMenu_->insertAction(before, a);
    };

    separator();
    item(QStringLiteral("&Create Cue File from files"), &CueFileCommands::CreateCueFileClick);
    auto* playlist = new QAction(QStringLiteral("Create &Playlist from Folder"), fileMenu_);
    connect(playlist, &QAction::triggered, this, [this] { cueTools_->CreateListClick(); });
    fileMenu_->insertAction(before, playlist);
    item(QStringLiteral("&Append a Cue File"), &CueFileCommands::AppendaCueFile1Click);
    item(QStringLiteral("&Backup the Cue File"), &CueFileCommands::S1Click);
    item(QStringLiteral("&Relocate Sound Files"), &CueFileCommands::RelocateSoundFiles1Click);
    item(QStringLiteral("Check the Show"), &CueFileCommands::CheckShowClick);
    separator();
    item(QStringLiteral("E&xport Cue File to CSV"), &CueFileCommands::ExportCueFile1Click);
    item(QStringLiteral("Export Cue &Descriptions"), &CueFileCommands::TextCueFile);
    separator();
    import(QStringLiteral("Import Tavrel file"), CueImport::Layout::A);
    import(QStringLiteral("Import Tavrel Stage file"), CueImport::Layout::B);
    import(QStringLiteral("Import Tavrel pre 3.11"), CueImport::Layout::C);
}
