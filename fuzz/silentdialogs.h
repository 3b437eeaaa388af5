// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/dialogs.h"

// Dialogs for fuzz targets: every message takes its default answer, every
// file dialog is cancelled, and nothing is kept (a long run stays small).
class SilentDialogs : public Dialogs {
public:
    DialogButton message(const DialogMessage& m) override { return defaultAnswer(m.buttons); }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString folderName(const QString&, const QString&) override { return {}; }
};
