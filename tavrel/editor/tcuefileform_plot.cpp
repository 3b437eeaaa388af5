// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's side of the waveform plot: "Start/Stop" opens it on the cue's
// sound file, and it writes the times and the loop back into the editor.
#include "tavrel/app/ttavrelform.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/editor/tfileplot.h"

#include <QCheckBox>
#include <QLineEdit>

class Tcuefileform::PlotFields : public PlotEditor {
public:
    explicit PlotFields(Tcuefileform* editor) : e_(editor) {}
    QString soundFile() const override { return e_->file_->text().trimmed(); }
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

void Tcuefileform::openPlot() {
    // The program makes the plot window beside the main window at start.
    auto* plot = main_->findChild<Tfileplot*>(QString(), Qt::FindDirectChildrenOnly);
    if (!plot) plot = new Tfileplot(main_, [m = main_] { return m->audioEngine(); });
    plot->showFor(std::make_unique<PlotFields>(this));
}
