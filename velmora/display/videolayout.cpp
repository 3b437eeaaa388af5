// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of the layers over the video area, the text card, the picture
// size modes and the picture trims (brightness, vignette).
#include "common/colors.h"
#include "common/numeric.h"
#include "common/writelog.h"
#include "velmora/core/velmoraplayer.h"
#include "velmora/display/videomediadisplay.h"

#include <algorithm>

namespace {

// The vignette's angle goes into the filter chain as text: anything that
// would end the filter or start another is refused.
bool SafeFilterValue(const QString& value) {
    for (const QChar c : value)
        if (QStringLiteral(",;:[]='\"\\").contains(c) || c.unicode() < 32) return false;
    return true;
}

// A window place far off any screen stays far off, without overflowing.
long long Clamped(long long pixels) {
    return std::clamp(pixels, -1000000LL, 1000000LL);
}

} // namespace

void VideoMediaDisplay::setVideoArea(QSize size) {
    if (size == area_) return;
    area_ = size;
    Setposition();
}

void VideoMediaDisplay::Setposition() {
    const QRect all(QPoint(0, 0), area_);
    layers_.pictureRect[0] = layers_.pictureRect[1] = layers_.cameraRect = all;
    for (auto& p : players_)
        if (p) p->setDrawingSize(area_);
    emit changed();
}

void VideoMediaDisplay::SizeWindow(int l, int t, int w, int h) {
    const int a = state().ActivePlayer;
    const long long fw = area_.width(), fh = area_.height();
    const long long left = Clamped(Trunc(l / 100.0 * fw));
    const long long top = Clamped(Trunc(t / 100.0 * fh));
    // The window never reaches past the fader.
    const long long width = std::max(0LL, std::min(Clamped(Trunc(w / 100.0 * fw)), fw - left));
    const long long height = std::max(0LL, std::min(Clamped(Trunc(h / 100.0 * fh)), fh - top));
    layers_.pictureRect[a] = QRect(int(left), int(top), int(width), int(height));
    if (MediaPlayer* p = mediaPlayer(a)) p->setDrawingSize(layers_.pictureRect[a].size());
    LogAt(1, QStringLiteral("Pos/Size %1: %2 %3 %4 %5")
                 .arg(a)
                 .arg(left)
                 .arg(top)
                 .arg(width)
                 .arg(height));
    layers_.cameraRect = QRect(QPoint(0, 0), area_);
    emit changed();
}

void VideoMediaDisplay::setPictureOpacity(int index, int opacity) {
    if (layers_.pictureOpacity[index] == opacity) return;
    layers_.pictureOpacity[index] = opacity;
    emit changed();
}

void VideoMediaDisplay::ShowCard(int colour, const QString& text) {
    layers_.cameraVisible = false;
    layers_.faderVisible = false;
    layers_.cardVisible = true;
    layers_.cardColour = Colors::toQColor(TColor(colour));
    layers_.cardText = text;
    emit changed();
}

void VideoMediaDisplay::AspectRatioChange(PictureSize mode) {
    switch (mode) {
    case PictureSize::AsIs:
        aspect_ = 0;
        break;
    case PictureSize::Stretch:
        aspect_ = -1;
        break;
    case PictureSize::FourByThree:
        aspect_ = 4.0 / 3.0;
        break;
    case PictureSize::SixteenByNine:
        aspect_ = 16.0 / 9.0;
        break;
    }
    for (int i = 0; i < 2; ++i)
        if (players_[i]) players_[i]->setAspectRatio(aspect_);
}

void VideoMediaDisplay::VignetteChanged(const QString& vignette) {
    if (!prepared_) return; // the chain is built with the vignette when the players are prepared
    if (!SafeFilterValue(vignette)) {
        LogAt(1, "Vignette refused: " + vignette);
        return;
    }
    const qsizetype at = filterChain_.indexOf(QLatin1String(", vignette"));
    const bool had = filterChain_.contains(QLatin1String("vignette"));
    if (at >= 0) filterChain_.truncate(at);
    if (!vignette.isEmpty()) filterChain_ += ", vignette=" + vignette; // empty: no vignette
    for (int i = 0; i < 2; ++i) {
        if (!players_[i]) continue;
        players_[i]->setFilterChain(filterChain_);
        if (!had && !vignette.isEmpty())
            players_[i]->sendFilterCommand(QStringLiteral("vignette"), QStringLiteral("aspect"),
                                           QStringLiteral("16/9"));
    }
}

void VideoMediaDisplay::AudioDeviceChanged(const QString& device) {
    for (int i = 0; i < 2; ++i)
        if (players_[i]) players_[i]->setAudioDevice(device);
}

void VideoMediaDisplay::SetPictureBrightness(double value) {
    if (MediaPlayer* p = active())
        p->sendFilterCommand(QStringLiteral("hue"), QStringLiteral("b"),
                             QString::number(value, 'f', 2));
}
