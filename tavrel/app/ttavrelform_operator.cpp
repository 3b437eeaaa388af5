// The operator's view beside the list and GO protection.
#include "tavrel/app/ttavrelform.h"

#include "common/writelog.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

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
        connect(a, &QAction::triggered, this, [this, ms] { settings_.GoGuardMs = ms; });
    }
    // The settings are read after the menus are made: the checks follow them.
    connect(options, &QMenu::aboutToShow, this, [this] {
        for (size_t i = 0; i < goGuardItems_.size(); ++i)
            goGuardItems_[i]->setChecked(GoGuard::Choices[i] == settings_.GoGuardMs);
    });
}
