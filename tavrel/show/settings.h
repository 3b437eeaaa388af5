// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/colors.h"
#include "common/inifile.h"

#include <QRect>
#include <QString>
#include <QStringList>

// The operator's choices kept in tavrel.ini, section "Settings", with their
// defaults. read() takes every key (a missing file or key keeps the default);
// writeAtExit() writes the keys that the program saves when it ends.
struct Settings {
    int Logging = 0;
    int Top = 122, Left = 445, Width = 1000, Height = 720;
    TColor ClkColor = 0x00FFFF; // yellow
    QString Clock = QStringLiteral("HH:mm:ss ampm");
    bool Linked = true;
    bool AutoOpen = false;
    bool TimerDir = false;
    int DarkColor = 0; // 0 Light, 1 Dark, 2 Black
    bool SetMVol = true;
    bool KeepAlive = true;
    int FadeDur = 10;
    int CueVolume = 80;
    int VolumeCurve = 0; // 0 Linear, 1 Logarithmic, 2 Extended Fade
    int CueType = 0;
    int Advance = 0;
    TColor TextColor = 0;
    TColor BgndColor = 0xFF00000F; // button face
    QString MidiInPort = QStringLiteral("None");
    QString MidiOutPort = QStringLiteral("None");
    int MidiChannel = 1;
    int BumpWait = 16;
    int BufferLen = 0;
    bool Reminder = true;
    bool AutoIncrement = false;
    int SkinNum = 1;
    int PlayKey = 13;
    bool AddPgDn = false;
    QString Font = QStringLiteral(",,,,");
    QString ComPort = QStringLiteral("NONE");
    // The local bus by default: the main player that the program starts on
    // this computer listens there from its own defaults on.
    QString VideoPort = QStringLiteral("WINDOWS");
    QString SlavePort = QStringLiteral("NONE");
    int NetPort = 5065;
    int LightPort = 0;
    // Where the lighting server listens when LightPort is 5085: 5085 itself,
    // unless a test gives it a free port.
    int LightListenPort = 5085;
    int NetVideo = 5900;
    // Who may connect to the listening servers and the OSC port: addresses
    // and ranges, comma-separated; empty lets anyone in (HostFilter).
    QString AllowedHosts;
    bool Tascam = false;
    // The interface kit's input device: a /dev/input path (by-id link) or
    // the device's name.
    QString KitDevice;
    int Runmode = 0; // 0 Build, 1 Theatre, 2 Num Pad, 3 Build/Static
    bool AddControl = false;
    bool Autocolor = false;
    int MRUMax = 8;
    int Device = 1;
    QString AudioOutput =
        QStringLiteral("auto"); // "auto" (JACK if a server answers), "jack", "sdl"
    // The JACK client of the sound output; the MIDI clients on JACK are named
    // after it ("<name>-midi-in", "<name>-midi-out").
    QString JackClientName = QStringLiteral("tavrel");
    // Its output ports: 0 = one per physical playback port, else 2..8; and
    // whether they are connected to the playback ports (off: left for a
    // patchbay or a session manager).
    int JackOutputs = 0;
    bool JackAutoConnect = true;
    // Timecode on the JACK client (ports ltc, mtc, ltc_in, mtc_in): on unless
    // off. Cues that incoming timecode fires: which timecode is followed
    // ("auto": the first to come, "ltc", "mtc"), how many frames a jump may
    // land past a cue and still fire it, how many frames a drop-out runs on.
    bool TimecodePorts = true;
    QString TimecodeInput = QStringLiteral("auto");
    int TimecodeTolerance = 10;
    int TimecodeFreewheel = 8;
    // What read() refused and replaced by the default, a line each, for the log.
    QStringList refused;
    int BassLevel = 1;
    int MasterLevel = 80;
    bool Dimvel = false;
    int OSCSend = 5555;
    QString OSCHost = QStringLiteral("127.0.0.1");
    int OSCListen = 4444;
    QString OSCAddress = QStringLiteral("/tavrel");
    int OSCReply = 0; // UDP port for replies to remote commands; 0: none
    // The MIDI system: "alsa", "jack" or "auto" (ALSA when present, else JACK).
    QString MidiSystem = QStringLiteral("auto");
    // MIDI remote control beyond the control channel's notes: controller 0
    // as the bank of cues past 127, note feedback of the playing cues, and
    // MIDI Show Control in (the device ID answered, 0-111 or 127 for every
    // ID; the command format in hexadecimal, or "all").
    bool MidiCueBanks = false;
    bool MidiFeedback = false;
    int MSCDeviceID = 127;
    QString MSCCommandFormat = QStringLiteral("all");
    // MSCCommandFormat as a number: 0x7F for "all".
    int mscCommandFormat() const;
    QString UpdateURL; // where "Check for Update" looks; empty: no update source
    // Written when chosen in the Options menu, not at exit.
    int GoGuardMs = 0;        // GO protection: a GO this soon after the last one is ignored
    bool PlayingPanel = true; // the "Playing" panel beside the list
    // The web remote: its port (0: off), the code that lets a browser fire
    // cues and the one that lets it only watch (none built in: made when the
    // remote is switched on without one), and whether the page asks before GO.
    int WebRemotePort = 0;
    QString WebRemoteCode;
    QString WebRemoteViewCode;
    bool WebRemoteConfirmGo = false;

    QString LastCueFile; // section "CueFile", key "Last"

    void read(const IniFile& ini);

    // What the program writes at exit, besides the recent files.
    struct ExitState {
        bool normalWindow = true; // neither minimised nor maximised: bounds are written
    };
    void writeAtExit(IniFile& ini, const ExitState& state) const;

    // The longest text any key may hold.
    static constexpr int MaxText = 4096;

private:
    void checkJackClientName();
    void checkMsc();
    void checkRanges();
};

// tavrel.ini beside the program when the file is already there or the folder
// is writable (a portable install or a build folder) and no installed
// prefix's bin/ (installedProgram: root may write /usr/bin, but it is the
// system's); otherwise $XDG_CONFIG_HOME/tavrel/.
QString defaultSettingsPath(const QString& programPath);

// The video link choices of the video menus. Each tells the operator that the
// change takes effect at the next start and writes its key at once:
// inifileupdate SlavePort, iniMainVideo VideoPort, iniMainVideoPort
// VideoPort "NET" and NetPort.
void inifileupdate(IniFile& ini, const QString& slavePort);
void iniMainVideo(IniFile& ini, const QString& videoPort);
void iniMainVideoPort(IniFile& ini, int netPort);
