// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/filekinds.h"

#include "common/numeric.h"

#include <QFileInfo>

namespace {
QString extensionOf(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toLower(); // "Take.WAV" is a sound
}
bool listed(const QString& ext, const char* list) {
    return !ext.isEmpty() && QString::fromLatin1(list).contains(ext);
}
} // namespace

bool IsVideo(const QString& file) {
    return listed(extensionOf(file), ".mpg.avi.divx.wmv.mov.mp4.mpv.mkv");
}

bool IsPicture(const QString& file) {
    return listed(extensionOf(file), ".jpg.jpeg.bmp.gif.png.tif");
}

bool IsSound(const QString& file) {
    return listed(extensionOf(file), ".wav.mp3.wma.ogg.m4a.flac.ac3.aif.aiff");
}

bool IsCommand(const QString& file) {
    if (IsNumeric(file)) return true;
    return !listed(extensionOf(file),
                   ".mpg.avi.divx.wmv.mov.mp4.mpv.mkv.jpg.jpeg.bmp.gif.png.tif.wav.mp3.wma.ogg."
                   "mid.cda.m3u.m4a.flac.ac3.aif.aiff");
}
