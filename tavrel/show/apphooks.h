// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "tavrel/show/showhooks.h"

class IniFile;
class InterfaceKit;
struct Settings;
class VideoTransport;
namespace timecode {
class TimecodeLink;
}
namespace audio {
class AudioEngine;
}

// What the main window's life asks of the subsystems that sit beside it: the
// audio engine, OSC, MIDI, power control, the network servers, the video
// links and playback. Every hook does nothing by default, so the window runs
// before they arrive; each subsystem overrides the ones it owns.
//
// All hooks run on the main thread. They may show messages through the
// Dialogs service but must not open windows of their own.
class AppHooks : public ShowHooks {
public:
    // The USB interface kit, made from the settings at the first call (it is
    // opened when the power connection is "USB"); nullptr: no kit.
    virtual InterfaceKit* interfaceKit(const Settings& s) {
        (void)s;
        return nullptr;
    }
    // Creation, step 10: start the audio engine on output device s.Device
    // (its own rate, buffer length, volume curve, output volume). Messages on
    // failure; start-up goes on without sound. Returns false only when the
    // program must end.
    virtual bool startAudio(const Settings& s) {
        (void)s;
        return true;
    }
    // The audio engine the playback engine plays through, once startAudio()
    // has run; nullptr: no sound at all (the window then plays nothing).
    virtual audio::AudioEngine* audioEngine() { return nullptr; }
    // The timecode ports on the JACK sound output; nullptr when the output
    // is not JACK or they are off.
    virtual timecode::TimecodeLink* timecode() { return nullptr; }
    // Creation, step 11: the system master volume in percent, or -1 when
    // there is none.
    virtual int systemMasterVolume() { return -1; }
    // Creation, step 13: the OSC sockets.
    virtual void startOsc(const Settings& s) { (void)s; }
    // Creation, step 14: the MIDI devices (when a port is chosen).
    virtual void openMidi(const Settings& s) { (void)s; }
    // The links to the video players, made from the settings at the first
    // call; nullptr: no video links.
    virtual VideoTransport* videoTransport(const Settings& s, const IniFile& ini) {
        (void)s, (void)ini;
        return nullptr;
    }
    // After the first showing: the TCP servers for the video players and the
    // lighting program.
    virtual void startServers(const Settings& s) { (void)s; }
    // "KeepTimer" tick (every 60 s while "Enable Keep Alive" is on).
    virtual void keepAlive() {}

    // Close query: close the video players (sends and the wait for them).
    virtual void closeVideoPlayersAtExit() {}
    // Destruction: close the Dimvel program, stop and free the audio engine.
    virtual void closeDimvel() {}
    virtual void stopAudio() {}
    virtual void freeAudio() {}

    // "About": the machine's address as the main video server sees it;
    // empty: the window looks it up itself.
    virtual QString localAddress() const { return {}; }
};
