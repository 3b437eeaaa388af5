#pragma once
#include <QWidget>

// The windows that the program creates at start beside the main window. Their
// subsystems fill them; until then they are empty frames that are created in
// the program's order and never shown by themselves.

// The waveform plot window.
class TPlotForm : public QWidget {
    Q_OBJECT
public:
    explicit TPlotForm(QWidget* parent = nullptr);
};
