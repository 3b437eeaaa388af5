// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/localbus.h"
#include "velmora/core/playerlink.h"

// The "Windows" transport on the local message bus. The player listens under
// its class and caption; a block with a tag whose low byte is 0 carries a
// NUL-terminated single-byte text (Windows-1252), which arrives trimmed of
// blanks and control characters. Replies go to the host's bus name as UTF-16LE
// with the terminator: 2 x (n + 1) bytes for n characters.
class BusLink : public PlayerLink {
    Q_OBJECT
public:
    explicit BusLink(QObject* parent = nullptr);
    bool listen(const QString& windowClass, const QString& caption);
    QString name() const { return server_.name(); }
    void setHost(const QString& hostName) { host_ = hostName; }
    SendStatus sendReply(const QString& reply) override;

    // The bytes of a reply block.
    static QByteArray replyBytes(const QString& reply);
    // The text of a received payload, or nothing when the tag is not for us.
    static std::optional<QString> messageText(quint32 tag, const QByteArray& payload);

signals:
    // The sender's bus name of the last message, after it was handled.
    void messageHandled(const QString& sender);

private:
    LocalBusServer server_;
    QString host_;
};
