// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// The local message bus by which the programs on one computer find each other
// and pass text blocks, as window messages do on the desktop they come from.
//
// Each main window listens under a name made of its class and its caption.
// "Finding a window" means that such a name answers; "sending a message" means
// connecting to it, writing one framed block and waiting for the receiver's
// result, like a synchronous window message.
//
// One block, all numbers little-endian:
//   u32 length of what follows | u32 tag | u32 sender name length |
//   sender name (UTF-8) | payload bytes
// The receiver answers with one i32: its handler's result.
//
// The names are socket files in one folder: $TAVREL_BUS_DIR when set (tests,
// and the programs a program starts), else $XDG_RUNTIME_DIR/tavrel-bus, else
// <temp>/tavrel-bus-<user>. The folder and the sockets are for the current
// user only: the folder is made with mode 0700. When the shared folder is not
// this user's own (another local user made it first, or it is open to group
// or others) a private folder made by mkdtemp is used instead and put into
// TAVREL_BUS_DIR, so the programs this one starts meet it there; the log and
// a notice say so. A folder named by TAVREL_BUS_DIR that is not safe is
// refused (logged): then nobody is found and nothing listens.
namespace LocalBus {

// Largest block a receiver accepts; a larger one closes the connection.
constexpr quint32 MaxBlock = 16 * 1024 * 1024;

// The folder, or an empty text when it is refused.
QString busFolder();
// The full name a window of this class and caption listens under (empty when
// the folder is refused).
QString windowName(const QString& windowClass, const QString& caption);
// True when something listens under the name.
bool answers(const QString& name);
// The first name of a window of this class that answers, or an empty text.
QString findWindow(const QString& windowClass);

struct SendResult {
    bool delivered = false; // false: nobody answered, or the link failed
    qint32 result = 0;      // the receiver's result when delivered
};
// Sends one block and waits up to timeoutMs for the receiver's result. Pending
// events of this program run while it waits, so a receiver in the same program,
// or one that sends back while handling the block, does not dead-lock.
SendResult send(const QString& name, quint32 tag, const QString& sender, const QByteArray& payload,
                int timeoutMs = 10000);

// Encodes and decodes the block (without the leading length on decoding).
QByteArray encodeBlock(quint32 tag, const QString& sender, const QByteArray& payload);
struct Block {
    quint32 tag = 0;
    QString sender;
    QByteArray payload;
};
std::optional<Block> decodeBlock(const QByteArray& body);

} // namespace LocalBus

// Listens under one name and hands every received block to the handler, whose
// result goes back to the sender.
class LocalBusServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<qint32(const LocalBus::Block&)>;
    explicit LocalBusServer(QObject* parent = nullptr);
    ~LocalBusServer() override;

    // Listens under windowName(windowClass, caption). A stale socket left by a
    // program that died is removed; a name that a live program holds is not
    // taken over (returns false), nor is a refused folder listened in.
    bool listen(const QString& windowClass, const QString& caption);
    void close();
    QString name() const { return name_; }
    bool isListening() const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QLocalServer* server_;
    QString name_;
    Handler handler_;
    QHash<QLocalSocket*, QByteArray> buffers_;
};
