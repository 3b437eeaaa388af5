/*
 * Sets up the Cue Defaults dialog as an empty top-level window with its object name and its title.
 */
#include "tavrel/app/shellwindows.h"

namespace {
void frame(QWidget* w, const char* objectName, const char* title) {
    w->setObjectName(QLatin1String(objectName));
    w->setWindowTitle(QLatin1String(title));
    w->setWindowFlag(Qt::Window);
}
} // namespace

TDefaultsForm::TDefaultsForm(QWidget* parent) : QDialog(parent) {
    frame(this, "DefaultsForm", "Cue Defaults");
}
