// SPDX-License-Identifier: GPL-3.0-or-later
// Loads any bytes as a cue file through ReadCues, as opening a show does:
// format check, upgrade of the earlier layout, every record into the cue
// table and the list rows, the missing-file questions. Then writes every
// record back and checks that the bytes are unchanged.
#include "common/dialogs.h"
#include "common/inifile.h"
#include "tavrel/show/show.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {
struct Env {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Env() { setDialogs(&dialogs); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Env env;
    // Opening a show makes its folder the current one; the fuzzer reads its
    // corpus by paths relative to where it started.
    static const QString startFolder = QDir::currentPath();
    const QString path = env.dir.filePath("fuzz.cue");
    QFile::remove(env.dir.filePath("fuzz.313"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    env.dialogs.messages.clear();

    IniFile ini(env.dir.filePath("tavrel.ini"));
    ShowHooks hooks;
    Show show(ini, hooks);
    show.setCueFilePath(path);
    show.OpenCueFile();

    if (show.file().isOpen()) {
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const std::vector<CueRecord> records = show.file().readAll();
        for (size_t i = 0; i < records.size(); ++i)
            show.file().write(int(i), records[i]);
        show.file().flush();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        if (f.readAll() != before) std::abort(); // writing back what was read changed bytes
    }
    show.closeAtExit();
    QDir::setCurrent(startFolder);
    return 0;
}
