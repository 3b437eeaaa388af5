// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/web/webremoteserver.h"

#include <QObject>

class QAction;
class RemoteTarget;
class TTavrelForm;

// The web remote beside the main window: the menu entry that switches it on
// (and shows its codes), the state the page shows, and the page's commands,
// which act through the same RemoteTarget calls as MIDI and OSC.
class WindowWeb : public QObject {
public:
    WindowWeb(TTavrelForm& form, RemoteTarget& target);
    ~WindowWeb() override;

    // Adds the menu entry and starts the server when WebRemotePort is set.
    void start();
    void stop();
    WebRemoteServer& server() { return server_; }

    WebState state() const;
    // Runs a command from the page at `address`: empty when done, else why not.
    QString execute(const WebCommand& command, const QString& address);

    // The port the remote takes when switched on from the menu with none set.
    static constexpr int DefaultPort = 8080;

private:
    void switched(bool on);
    bool listen();
    void makeCodes();
    void showInMenu();
    QString run(const WebCommand& command, const QString& address);

    TTavrelForm& form_;
    RemoteTarget& target_;
    WebRemoteServer server_;
    QAction* item_ = nullptr;
    int port_ = DefaultPort; // the port last used: switched off and on, it is taken again
};
