// SPDX-License-Identifier: GPL-3.0-or-later
// Moving the open cue: "Move Up", "Move Down" and a position typed into
// "Cue #". The exchanges and their reference rule are CueMover's.
#include "common/numeric.h"
#include "tavrel/app/ttavrelform.h"
#include "tavrel/editor/tcuefileform.h"
#include "tavrel/show/cuemove.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QWidget* Tcuefileform::buildMoveButtons() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    btnUp_ = new QPushButton(QStringLiteral("Move Up"));
    btnUp_->setObjectName(QStringLiteral("CueUp"));
    btnDown_ = new QPushButton(QStringLiteral("Move Down"));
    btnDown_->setObjectName(QStringLiteral("CueDn"));
    v->addWidget(btnUp_);
    v->addWidget(btnDown_);
    return box;
}

void Tcuefileform::connectMoves() {
    connect(btnUp_, &QPushButton::clicked, this, &Tcuefileform::CueUpClick);
    connect(btnDown_, &QPushButton::clicked, this, &Tcuefileform::CueDnClick);
    connect(cueNumber_, &QLineEdit::textEdited, this, &Tcuefileform::cueNumberTyped);
}

void Tcuefileform::cueNumberTyped() {
    cueNumber_->setToolTip(
        QStringLiteral("Cue will move to this position when an arrow is clicked."));
    movePending_ = true;
    btnSave_->setEnabled(false);
    btnSaveAdd_->setEnabled(false);
}

void Tcuefileform::resetMove() {
    movePending_ = false;
    moving_ = false;
    cueNumber_->setToolTip(QString());
}

// Only a cue that is in the file as the editor shows it can move: a new cue
// or one with unsaved changes is saved first.
bool Tcuefileform::moveCue(bool up) {
    if (CueMover::refuse(moving_, changed_ || mode_ != EditorMode::Edit)) return false;
    moving_ = true;
    main_->stopAllCues();
    std::optional<int> target;
    if (movePending_) target = ParseInt(cueNumber_->text()).value_or(1) - 1;
    const CueMover::Result result = CueMover(main_->cueShow()).move(record_, up, target);
    main_->selectRow(result.select);
    cueNumber_->setText(QString::number(result.row + 1));
    resetMove();
    btnSave_->setEnabled(false);
    btnSaveAdd_->setEnabled(false);
    exitAllowed_ = true;
    leftWithExit_ = true;
    close();
    return true;
}
