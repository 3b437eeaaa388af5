// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's side of the waveform plot: "Start/Stop" opens it on the cue's
// sound file, and it writes the times and the loop back into the editor.
#include "common/pathcase.h"
#include "common/widgetdialogs.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/editor/tfileplot.h"

#include <QCheckBox>
#include <QLineEdit>

class Tcuefileform::PlotFields : public PlotEditor {
public:
    explicit PlotFields(Tcuefileform* editor) : e_(editor) {}
    // The file the player plays: the name as written, else (a show from
    // Windows) the one matching without regard to case.
    QString soundFile() const override {
        const QString text = e_->file_->text().trimmed();
        const QString found = FindFileNoCase(text);
        return found.isEmpty() ? text : found;
    }
    QString startTime() const override { return e_->startTime_->text(); }
    QString stopTime() const override { return e_->stopTime_->text(); }
    bool loop() const override { return e_->loop_->isChecked(); }
    void setStartTime(const QString& seconds) override { e_->startTime_->setText(seconds); }
    void setStopTime(const QString& seconds) override { e_->stopTime_->setText(seconds); }
    void setLoop(bool on) override { e_->loop_->setChecked(on); }
    void markPlotChanged() override { e_->plotChanged_ = true; }

private:
    Tcuefileform* e_;
};

// The plot is the editor's own window while it shows: a window manager
// stacks it above the editor, which stays on top again once it has closed.
void Tcuefileform::openPlot() {
    // The program makes the plot window beside the main window at start.
    auto* plot = findChild<Tfileplot*>(QString(), Qt::FindDirectChildrenOnly);
    if (!plot) plot = main_->findChild<Tfileplot*>(QString(), Qt::FindDirectChildrenOnly);
    if (!plot) plot = new Tfileplot(this, [m = main_] { return m->audioEngine(); });
    if (plot->isVisible()) return;
    if (plot->parentWidget() != this) plot->setParent(this, plot->windowFlags());
    setStaysOnTop(this, false);
    connect(
        plot, &Tfileplot::closed, this, [this] { setStaysOnTop(this, true); },
        Qt::SingleShotConnection);
    plot->showFor(std::make_unique<PlotFields>(this));
}
