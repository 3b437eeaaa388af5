// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/audio/audiodevice.h"
#include "tavrel/audio/jackdevice.h"

#include <memory>
#include <string>

// Which sound output the program uses, from the setting AudioOutput:
// "jack" (the JACK server), "sdl" (SDL's output), "alsa" (ALSA's default
// device, without SDL: a period less to wait than SDL's ALSA output) or
// "auto" (the default, and what an unknown word means): JACK when a server
// answers, else SDL. `note` says what was chosen and why, for the log. A JACK
// output is the client `jackClientName` with `jackPorts`.
namespace audio {

struct OutputChoice {
    std::unique_ptr<DeviceBackend> backend;
    std::string note;
};

OutputChoice chooseOutput(const std::string& setting, const std::string& jackClientName = "tavrel",
                          JackPorts jackPorts = {});

} // namespace audio
