// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/playback/filekinds.h"

#include "common/numeric.h"

#include <QFileInfo>

namespace {
// Folders are removed before the search for the last dot, so "show.v2/take" has no extension. The
// dot stays part of the result.
QString extensionOf(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toLower(); // "Take.WAV" is a sound
}
// A whole entry of a list written ".a.b.c": ".mp" is not ".mpg".
bool listed(const QString& ext, const char* list) {
    // Turns away a name without an extension and one that ends in a bare dot, such as "take.".
    if (ext.size() < 2) return false;
    return QString::fromLatin1(list).split('.', Qt::SkipEmptyParts).contains(ext.mid(1));
}
constexpr const char* VideoList = ".mpg.mpeg.avi.divx.wmv.mov.mp4.m4v.mpv.mkv.webm.ogv.ts";
constexpr const char* PictureList = ".jpg.jpeg.bmp.gif.png.tif";
constexpr const char* SoundList = ".wav.mp3.wma.ogg.m4a.flac.ac3.aif.aiff";
constexpr const char* OtherPlayedList = ".mid.cda.m3u";
} // namespace

bool IsVideo(const QString& file) {
    return listed(extensionOf(file), VideoList);
}

bool IsPicture(const QString& file) {
    return listed(extensionOf(file), PictureList);
}

bool IsSound(const QString& file) {
    return listed(extensionOf(file), SoundList);
}

bool IsCommand(const QString& file) {
    if (IsNumeric(file)) return true;
    const QString ext = extensionOf(file);
    // A name without an extension is in none of the lists and so counts as a command. The last
    // list holds types that are played although the three tests above do not claim them:
    // "show.mid" is false for all four functions.
    return !IsVideo(file) && !IsPicture(file) && !IsSound(file) && !listed(ext, OtherPlayedList);
}
