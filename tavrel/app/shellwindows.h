#pragma once
#include <QDialog>
#include <QWidget>

// The windows that the program creates at start beside the main window. Their
// subsystems fill them; until then they are empty frames that are created in
// the program's order and never shown by themselves.

// The cue-add defaults dialog.
class TDefaultsForm : public QDialog {
    Q_OBJECT
public:
    explicit TDefaultsForm(QWidget* parent = nullptr);
};
