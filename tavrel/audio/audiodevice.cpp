// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/audiodevice.h"

#include <algorithm>

namespace audio {

// Stands in for a sound card without a thread of its own: open() only stores the settings and
// cannot fail, and whoever calls render() drives the callback. The backend hands such devices to
// the caller and keeps plain pointers to them by index, without owning them.
bool NullDevice::open(int periodFrames, int rate, RenderFn render, std::string*) {
    rate_ = rate > 0 ? rate : ownRate_;
    period_ = fixedPeriod_ > 0 ? fixedPeriod_ : std::max(periodFrames, 16);
    render_ = std::move(render);
    rendered_ = 0;
    return true;
}

const std::vector<float>& NullDevice::render(int frames) {
    out_.assign(size_t(std::max(frames, 0)) * channels_, 0.0f);
    // With a period of 256, a pull of 600 frames asks the callback for 256, 256 and 88. Without a
    // callback the buffer stays silent and rendered_ stands still.
    for (int done = 0; done < frames && render_;) {
        const int n = std::min(period_, frames - done);
        render_(out_.data() + size_t(done) * channels_, n);
        done += n;
        rendered_ += n;
    }
    return out_;
}

std::vector<DeviceInfo> NullBackend::list() {
    std::vector<DeviceInfo> l;
    for (size_t i = 0; i < speakers_.size(); ++i)
        l.push_back({"Null " + std::to_string(i + 1), i == 0});
    return l;
}

std::unique_ptr<AudioDevice> NullBackend::create(int index) {
    if (index < 0 || index >= int(speakers_.size())) return nullptr;
    auto d =
        std::make_unique<NullDevice>(std::min(speakers_[size_t(index)], 8), fixedPeriod_, ownRate_);
    if (made_.size() <= size_t(index)) made_.resize(size_t(index) + 1, nullptr);
    made_[size_t(index)] = d.get();
    return d;
}

NullDevice* NullBackend::device(int index) const {
    return index >= 0 && size_t(index) < made_.size() ? made_[size_t(index)] : nullptr;
}

} // namespace audio
