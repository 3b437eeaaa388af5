#include "tavrel/app/ttavrelform.h"

#include "common/writelog.h"

#include <QHeaderView>
#include <QTableWidget>

TTavrelForm::TTavrelForm(const QString& settingsPath, QWidget* parent)
    : QMainWindow(parent), ini_(settingsPath), show_(ini_, *this), list_(new QTableWidget(this)) {
    settings_.read(ini_);
    SetLogLevel(settings_.Logging);
    setObjectName(QStringLiteral("TavrelForm"));
    setWindowTitle(QStringLiteral("Tavrel Studio Reri - Please Open your Cue file"));
    setGeometry(settings_.Left, settings_.Top, settings_.Width, settings_.Height);
    list_->setColumnCount(5);
    list_->horizontalHeader()->hide();
    list_->verticalHeader()->hide();
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCentralWidget(list_);
}

TTavrelForm::~TTavrelForm() {
    show_.closeAtExit();
    settings_.LastCueFile = show_.cueFilePath();
    settings_.writeAtExit(ini_, {!isMaximized() && !isMinimized()});
}

void TTavrelForm::openShow(const QString& path) {
    show_.setCueFilePath(path);
    show_.OpenCueFile();
}

void TTavrelForm::colourList() {
    const auto& rows = show_.listRows();
    list_->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const CueListRow& r = rows[size_t(i)];
        list_->setItem(i, 0, new QTableWidgetItem(r.number));
        auto* type = new QTableWidgetItem;
        if (r.typeColour) type->setBackground(Colors::toQColor(*r.typeColour));
        list_->setItem(i, 1, type);
        auto* text = new QTableWidgetItem(r.description);
        text->setForeground(Colors::toQColor(r.textColor, palette()));
        list_->setItem(i, 2, text);
        list_->setItem(i, 4, new QTableWidgetItem(r.label));
    }
}
