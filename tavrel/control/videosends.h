// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// What the video cues need of the links to the players: the sends with the
// texts of the protocol and whether each player can be reached.
// VideoTransport is the real one; tests may record instead.
class VideoSends {
public:
    virtual ~VideoSends() = default;
    // To the main player (SlaveCue off) or the slave player (SlaveCue on).
    virtual void SendMsg(const QString& msg) = 0;
    virtual void SendHostMsg(const QString& msg) = 0;
    virtual void SendSlaveMsg(const QString& msg) = 0;
    // To the network players whose bit is set (bit 0 = player 1).
    virtual void SendNetVideo(const QString& netcmd, int mask) = 0;
    virtual void setSlaveCue(bool slave) = 0;
    virtual bool MainLinked() const = 0;
    virtual bool SlaveLinked() const = 0;
    virtual int NetConnected(int n) const = 0;
};
