// SPDX-License-Identifier: GPL-3.0-or-later
// The audio outputs and cameras the media players can use.
#include "velmora/media/mediadevices.h"
#include "velmora/media/mediaplayer.h"
#include "velmora/media/sdlaudiooutput.h"

#include <QDir>
#include <QFile>
#include <SDL2/SDL.h>
#include <algorithm>

// Lists what the machine can play sound on and capture from. The sound outputs come from SDL,
// whose audio is brought up for the query and released after it; the cameras come from matching
// device nodes with their name files in sysfs.
QStringList MediaAudioOutputs() {
    QStringList names;
    if (!InitSdlAudio()) return names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names << QString::fromUtf8(name);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

QStringList VideoInputsIn(const QString& devDir, const QString& sysDir) {
    // QDir::System is needed because device nodes are not regular files.
    QStringList devices = QDir(devDir).entryList({"video*"}, QDir::System | QDir::Files);
    // What follows the five letters of "video" must be a number, so "video-x" is dropped; sorting
    // by that number puts video2 before video10.
    devices.removeIf([](const QString& d) {
        bool ok = false;
        d.mid(5).toUInt(&ok);
        return !ok;
    });
    std::sort(devices.begin(), devices.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toUInt() < b.mid(5).toUInt();
    });
    QStringList inputs;
    for (const QString& d : devices) {
        QFile sys(QDir(sysDir).filePath(d + "/name"));
        const QString name =
            sys.open(QIODevice::ReadOnly) ? QString::fromUtf8(sys.readAll()).trimmed() : QString();
        const QString path = QDir(devDir).filePath(d);
        inputs << (name.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(name, path));
    }
    return inputs;
}

QStringList MediaVideoInputs() {
    return VideoInputsIn("/dev", "/sys/class/video4linux");
}
