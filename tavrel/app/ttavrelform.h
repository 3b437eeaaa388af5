#pragma once
#include "common/inifile.h"
#include "tavrel/show/settings.h"
#include "tavrel/show/show.h"

#include <QMainWindow>

class QTableWidget;

// The main window. For now: the cue list of the loaded show; the full window
// grows on this frame.
class TTavrelForm : public QMainWindow, private ShowHooks {
    Q_OBJECT
public:
    TTavrelForm(const QString& settingsPath, QWidget* parent = nullptr);
    ~TTavrelForm() override;

    // Opens a show (the program's argument, or the last one).
    void openShow(const QString& path);
    Show& show() { return show_; }

private:
    void setTitle(const QString& title) override { setWindowTitle(title); }
    void colourList() override;

    IniFile ini_;
    Settings settings_;
    Show show_;
    QTableWidget* list_;
};
