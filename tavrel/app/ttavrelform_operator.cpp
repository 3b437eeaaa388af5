// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's view beside the list and GO protection.
#include "tavrel/app/ttavrelform.h"

#include "common/dialogs.h"
#include "common/safefile.h"
#include "common/writelog.h"
#include "tavrel/app/cuelistview.h"
#include "tavrel/app/noticearea.h"
#include "tavrel/app/playingpanel.h"
#include "tavrel/playback/playbackengine.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {

// For tests: what the panel was given, appended as one block per fill:
// "@ <ms since the epoch>", one line per cue
// "row|kind|state|elapsed|length", then "end".
void tracePlaying(const QString& path, const std::vector<PlayingCue>& cues) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QByteArray block = "@ " + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '\n';
    for (const PlayingCue& c : cues)
        block += QString::asprintf("%d|%d|%d|%.3f|%.3f\n", c.row + 1, int(c.kind), int(c.state),
                                   c.elapsed, c.length)
                     .toLatin1();
    f.write(block + "end\n");
}

} // namespace

bool TTavrelForm::goAdmitted(const QString& source) {
    goGuard_.setWindow(settings_.GoGuardMs);
    QString why;
    if (goGuard_.admit(GoGuard::nowMs(), source, &why)) return true;
    LogAt(1, why);
    return false;
}

// Options: "GO Protection" (the time after a GO in which another is ignored).
void TTavrelForm::buildOperatorMenus(QMenu* options) {
    QMenu* guard = options->addMenu(QStringLiteral("GO Protection"));
    guard->setObjectName(QStringLiteral("goProtectionMenu"));
    auto* group = new QActionGroup(this);
    for (size_t i = 0; i < goGuardItems_.size(); ++i) {
        const int ms = GoGuard::Choices[i];
        QAction* a = guard->addAction(ms == 0 ? QStringLiteral("Off") : QString("%1 ms").arg(ms));
        a->setCheckable(true);
        group->addAction(a);
        goGuardItems_[i] = a;
        connect(a, &QAction::triggered, this, [this, ms] {
            settings_.GoGuardMs = ms;
            ini_.writeInteger(QStringLiteral("Settings"), QStringLiteral("GoGuardMs"), ms);
        });
    }
    playingPanelItem_ = options->addAction(QStringLiteral("Show Playing Panel"));
    playingPanelItem_->setCheckable(true);
    connect(playingPanelItem_, &QAction::triggered, this, [this](bool on) {
        settings_.PlayingPanel = on;
        ini_.writeBool(QStringLiteral("Settings"), QStringLiteral("PlayingPanel"), on);
        FormConstrainedResize();
        showPlaying();
    });
    // The settings are read after the menus are made: the checks follow them.
    connect(options, &QMenu::aboutToShow, this, [this] {
        playingPanelItem_->setChecked(settings_.PlayingPanel);
        for (size_t i = 0; i < goGuardItems_.size(); ++i)
            goGuardItems_[i]->setChecked(GoGuard::Choices[i] == settings_.GoGuardMs);
    });
}

// The panel takes the foot of the list's column: room for four lines, more
// when more play, never more than half the column.
int TTavrelForm::layoutPlayingPanel(int listWidth, int height) {
    if (!playingPanel_) {
        playingPanel_ = new PlayingPanel(central_);
        playingTrace_ = qEnvironmentVariable("TAVREL_PLAYING_TRACE");
    }
    if (!settings_.PlayingPanel) {
        playingPanel_->hide();
        return height;
    }
    const int lines = std::max<int>(4, int(playingPanel_->lines().size()));
    const int panelHeight = std::min(PlayingPanel::heightFor(lines), height / 2);
    playingPanel_->setGeometry(0, height - panelHeight, listWidth, panelHeight);
    playingPanel_->show();
    return height - panelHeight;
}

// The notices sit just above the Playing panel, as many lines as there are
// (up to four), never more than a third of the column; none: no room taken.
int TTavrelForm::layoutNoticeArea(int listWidth, int height) {
    if (!noticeArea_) {
        noticeArea_ = new NoticeArea(notices_, central_);
        noticeArea_->resized = [this] { FormConstrainedResize(); };
    }
    const int wanted = std::min(noticeArea_->wantedHeight(), height / 3);
    if (wanted <= 0) {
        noticeArea_->hide();
        return height;
    }
    noticeArea_->setGeometry(0, height - wanted, listWidth, wanted);
    noticeArea_->show();
    return height - wanted;
}

void TTavrelForm::showPlaying() {
    if (!playingPanel_ || !playback_) return;
    const std::vector<PlayingCue> cues = playback_->playingCues();
    remotePlaying(cues);
    std::vector<std::pair<int, CueListView::TimeMarks>> marks;
    marks.reserve(cues.size());
    for (const PlayingCue& c : cues)
        if (c.kind != PlayingCue::Kind::Failed)
            marks.push_back({c.row, {c.progress(), c.state == PlayingCue::State::Paused}});
    list_->setTimeMarks(marks);
    list_->setCountsDown(settings_.TimerDir);
    // With no run timer ticking (a still on a player, cues stopped by Stop
    // All that leave once the card has stopped them), look again until
    // nothing is left; one look pending at a time. (A failed GO's line stays
    // until the next GO: nothing to look for.)
    if (!marks.empty() && !timers_.active(PlaybackEngine::RunTimer) && !playingLookPending_) {
        playingLookPending_ = true;
        QTimer::singleShot(100, this, [this] {
            playingLookPending_ = false;
            if (!timers_.active(PlaybackEngine::RunTimer)) showPlaying();
        });
    }
    const auto& rows = show_.listRows();
    if (settings_.PlayingPanel) {
        std::vector<PlayingLine> lines;
        lines.reserve(cues.size());
        for (const PlayingCue& c : cues)
            lines.push_back(
                playingLine(c, c.row < int(rows.size()) ? rows[size_t(c.row)].description : ""));
        const size_t before = playingPanel_->lines().size();
        playingPanel_->setColours(playingColours(colours_.scheme(), colours_.systemColours()));
        playingPanel_->setLines(std::move(lines));
        const size_t after = playingPanel_->lines().size();
        if (after != before && std::max(after, before) > 4) FormConstrainedResize();
    }
    if (!playingTrace_.isEmpty()) tracePlaying(playingTrace_, cues);
}

// Every cue fired is written to the show report beside the log.
void TTavrelForm::startGoRecord() {
    if (!playback_) return;
    showReport_ = std::make_unique<ShowReportWriter>(LogFolderFile(ShowReportWriter::FileName));
    playback_->showReport = showReport_.get();
    playback_->describeCue = [this](int row) {
        const auto& rows = show_.listRows();
        return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].description : QString();
    };
    QMenu* file = nullptr;
    for (QAction* a : menuBar()->actions())
        if (a->menu() && a->text() == QLatin1String("&File")) file = a->menu();
    if (!file) return;
    // With the other exports, above the recent files and "Exit".
    QAction* before = nullptr;
    for (QAction* a : file->actions())
        if (a->objectName() == QLatin1String("recentStart")) before = a;
    auto* report = new QAction(QStringLiteral("Export Show Report..."), file);
    connect(report, &QAction::triggered, this, &TTavrelForm::exportShowReport);
    file->insertAction(before, report);
}

void TTavrelForm::exportShowReport() {
    const QString title = QStringLiteral("Export Show Report");
    if (!showReport_) return;
    int skipped = 0;
    const auto records = readShowReport(showReport_->path(), &skipped);
    if (records.empty()) {
        ShowMessage(title, "Nothing has been fired yet: the show report is empty.",
                    DialogKind::Information, Ok);
        return;
    }
    const QString out =
        dialogs().saveFileName(title, QStringLiteral("CSV files (*.csv)"),
                               QStringLiteral("showreport.csv"), QStringLiteral("csv"));
    if (out.isEmpty()) return;
    if (const QString failure = SafeFile::write(out, showReportCsv(records).toUtf8());
        !failure.isEmpty()) {
        ShowMessage(title, "The report could not be written: " + failure, DialogKind::Error, Ok);
        return;
    }
    LogAt(1, QString("Show report exported: %1 cues to %2 (%3 lines skipped)")
                 .arg(records.size())
                 .arg(out)
                 .arg(skipped));
}
