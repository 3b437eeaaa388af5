// The audio outputs and cameras the media players can use.
#include "velmora/media/mediaplayer.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <SDL2/SDL.h>
#include <algorithm>

QStringList MediaAudioOutputs() {
    QStringList names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names << QString::fromUtf8(name);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

// The capture devices /dev/video*, in number order, as "name (/dev/videoN)"
// with the name the kernel gives in sysfs, or the bare path without one.
QStringList MediaVideoInputs() {
    QStringList devices = QDir("/dev").entryList({"video*"}, QDir::System | QDir::Files);
    devices.removeIf([](const QString& d) {
        bool ok = false;
        d.mid(5).toInt(&ok);
        return !ok;
    });
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(devices.begin(), devices.end(), numeric);
    QStringList inputs;
    for (const QString& d : devices) {
        QFile sys(QStringLiteral("/sys/class/video4linux/%1/name").arg(d));
        const QString name =
            sys.open(QIODevice::ReadOnly) ? QString::fromUtf8(sys.readAll()).trimmed() : QString();
        const QString path = "/dev/" + d;
        inputs << (name.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(name, path));
    }
    return inputs;
}
