// SPDX-License-Identifier: GPL-3.0-or-later
#include "tavrel/audio/outputchoice.h"

#include "tavrel/audio/alsadevice.h"
#include "tavrel/audio/jackdevice.h"
#include "tavrel/audio/sdldevice.h"

#include <algorithm>
#include <cctype>

namespace audio {

namespace {

// Turns the setting's word into a backend object and a log line. A word naming an output, in any
// letter case, gets that output without a probe here; any other word leads to a JACK probe that
// decides between JACK and SDL.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

OutputChoice chooseOutput(const std::string& setting, const std::string& jackClientName,
                          JackPorts jackPorts) {
    const std::string word = lower(setting);
    if (word == "jack")
        return {std::make_unique<JackBackend>(jackClientName, jackPorts), "Audio output: JACK"};
    if (word == "sdl") return {std::make_unique<SdlBackend>(), "Audio output: SDL"};
    if (word == "alsa") return {std::make_unique<AlsaBackend>(), "Audio output: ALSA"};
    // An unknown word is quoted as the user typed it, and this prefix goes before whichever
    // automatic choice follows.
    std::string note = word == "auto" || word.empty()
                           ? std::string()
                           : "AudioOutput \"" + setting + "\" is not auto, jack, sdl or alsa; ";
    std::string why;
    // The reason filled in here ends up in the SDL note.
    if (JackBackend::usable(jackClientName, &why))
        return {std::make_unique<JackBackend>(jackClientName, jackPorts),
                note + "Audio output: JACK (auto)"};
    return {std::make_unique<SdlBackend>(), note + "Audio output: SDL (auto: " + why + ")"};
}

} // namespace audio
