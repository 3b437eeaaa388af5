// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>

// What crosses between tavrel and velmora, on every transport.
namespace VideoProtocol {

constexpr char RecordSeparator = '\x1E';                     // joins the commands of one message
constexpr char Stx = '\x02';                                 // serial packet start
constexpr char Etx = '\x03';                                 // serial packet end
inline const QByteArray LineEnd = QByteArrayLiteral("\r\n"); // TCP line end

constexpr int CopyDataMessage = 0x4A; // the window-message number of a text block
constexpr int SerialBaud = 38400;

constexpr int DefaultNetPort = 5065;  // main player; the slave uses NetPort + 1
constexpr int DefaultNetVideo = 5900; // network players 1..4 on NetVideo + 0..3
constexpr int LightingPort = 5085;
constexpr int NetPortChoices[] = {5065, 5070, 5075, 5080};

// Window classes and captions by which the programs find each other.
inline constexpr const char* HostClass = "TTavrelForm";
inline constexpr const char* PlayerClass = "TFormVelmora";
inline constexpr const char* MainPlayerCaption = "Tavrel Video";
inline constexpr const char* SlavePlayerCaption = "Slave Video";

} // namespace VideoProtocol
