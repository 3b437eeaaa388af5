// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/localbus.h"

#include "common/dialogs.h"
#include "common/writelog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>
#include <QtEndian>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace LocalBus {

namespace {

// A folder that another user owns, or that others may write into, could hold
// sockets that are not ours: it is refused. Each refusal is reported once.
bool SafeFolder(const QString& folder, bool report = true) {
    // lstat() does not follow links, so a symbolic link in place of the folder fails S_ISDIR and
    // is refused even if its target would pass. The mask 077 covers all group and other bits: 0700
    // passes, while 0750 leaves 050 and is refused.
    struct stat info {};
    const QByteArray path = QFile::encodeName(folder);
    const bool safe = ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
                      info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
    // busFolder() runs for each name lookup, so without this memory every findWindow() or
    // windowName() call would report the same refused folder again.
    static QString reported;
    if (!safe && report && reported != folder) {
        reported = folder;
        const QString message =
            "Message bus folder refused (not this user's own, or open to others): " + folder;
        qWarning("%s", qUtf8Printable(message));
        LogAt(1, message);
    }
    return safe;
}

} // namespace

// The shared folder is taken (another user made it first, or opened it to
// others): a folder of this program's own with a name nobody can know
// beforehand, handed to the programs it starts through TAVREL_BUS_DIR.
QString privateFolder(const QString& taken) {
    // mkdtemp() writes the chosen name over the X's in this buffer and makes the folder with mode
    // 0700, which is what SafeFolder() asks for.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + "/tavrel-bus-" +
                                           QString::number(getuid()) + "-XXXXXX");
    if (!::mkdtemp(pattern.data())) return {};
    const QString folder = QFile::decodeName(pattern);
    // Besides reaching child programs, this makes the next busFolder() call in this process take
    // the named folder. Without it each call would make another private folder and show another
    // notice.
    qputenv("TAVREL_BUS_DIR", pattern);
    const QString message = "Message bus folder " + taken +
                            " is not this user's own: a private folder is used instead (" + folder +
                            "); a video player started by hand will not find this program";
    WriteLog(message);
    ShowNotice(QStringLiteral("Message bus"), message, DialogKind::Warning);
    return folder;
}

// The folder is worked out and checked afresh on each call. The result of mkdir() is not looked
// at, since an existing folder makes it fail as well; SafeFolder() then judges whatever stands
// there.
QString busFolder() {
    const QString given = qEnvironmentVariable("TAVREL_BUS_DIR");
    QString folder = given;
    if (folder.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        folder = runtime.isEmpty() ? QDir::tempPath() + "/tavrel-bus-" + QString::number(getuid())
                                   : runtime + "/tavrel-bus";
    }
    // Made for this user alone; one that is already there must be so too.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // A refused default folder is not reported here, because privateFolder() tells of it together
    // with its replacement.
    if (SafeFolder(folder, !given.isEmpty())) return folder;
    if (!given.isEmpty()) return {}; // a folder named on purpose is never replaced
    const QString own = privateFolder(folder);
    return own.isEmpty() || !SafeFolder(own) ? QString() : own;
}

QString windowName(const QString& windowClass, const QString& caption) {
    const QString folder = busFolder();
    if (folder.isEmpty()) return {};
    // Captions may hold any character; the file name keeps letters and digits.
    const QByteArray encoded = QUrl::toPercentEncoding(caption, QByteArray(), QByteArray("."));
    // Dots in the caption are encoded too, so caption "Cue 1.5" of class "Main" gives
    // "Main.Cue%201%2E5". A "/" becomes %2F and cannot lead into another folder.
    return folder + '/' + windowClass + '.' + QString::fromLatin1(encoded);
}

// A socket file whose program has died refuses the connection, so the file alone does not count as
// an answer. The probe sends no bytes, so the receiver's handler is not run by it.
bool answers(const QString& name) {
    if (name.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    const bool ok = socket.waitForConnected(500);
    socket.abort();
    return ok;
}

QString findWindow(const QString& windowClass) {
    const QString folder = busFolder();
    if (folder.isEmpty()) return {};
    const QDir dir(folder);
    // Sockets are neither regular files nor folders; QDir lists them only with the System filter.
    const QStringList entries =
        dir.entryList({windowClass + ".*"}, QDir::System | QDir::Files, QDir::Name);
    for (const QString& entry : entries) {
        const QString name = dir.filePath(entry);
        if (answers(name)) return name;
    }
    return {};
}

// The length counts the 8 bytes of tag and name length, then name and payload, but not itself.
// Sender "Ab" with 3 payload bytes gives 8 + 2 + 3 = 13, in a block of 17 bytes.
QByteArray encodeBlock(quint32 tag, const QString& sender, const QByteArray& payload) {
    const QByteArray from = sender.toUtf8();
    QByteArray block(12, '\0');
    qToLittleEndian<quint32>(quint32(8 + from.size() + payload.size()), block.data());
    qToLittleEndian<quint32>(tag, block.data() + 4);
    qToLittleEndian<quint32>(quint32(from.size()), block.data() + 8);
    return block + from + payload;
}

std::optional<Block> decodeBlock(const QByteArray& body) {
    if (body.size() < 8) return std::nullopt;
    Block b;
    b.tag = qFromLittleEndian<quint32>(body.constData());
    const quint32 fromSize = qFromLittleEndian<quint32>(body.constData() + 4);
    // The check above keeps body.size() - 8 from going below zero. In a body of 13 bytes the name
    // may take up to 5: a name length of 2 leaves the 3 bytes from offset 10 as payload, while 6
    // is refused.
    if (fromSize > quint32(body.size() - 8)) return std::nullopt;
    b.sender = QString::fromUtf8(body.constData() + 8, qsizetype(fromSize));
    b.payload = body.mid(8 + qsizetype(fromSize));
    return b;
}

// Slots and timers of this program can run before this returns, so callers must expect their own
// state to change during the call. After a timeout delivered stays false although the receiver may
// have handled the block.
SendResult send(const QString& name, quint32 tag, const QString& sender, const QByteArray& payload,
                int timeoutMs) {
    SendResult r;
    if (name.isEmpty()) return r;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000)) return r;
    socket.write(encodeBlock(tag, sender, payload));
    QElapsedTimer clock;
    clock.start();
    // The bytes are tested before the link state, so an answer that has already arrived counts
    // even if the receiver has closed since.
    while (socket.bytesAvailable() < 4) {
        if (socket.state() != QLocalSocket::ConnectedState || clock.elapsed() > timeoutMs) return r;
        socket.waitForBytesWritten(0);
        // Waiting up to 1 ms keeps the loop from spinning, yet returns to processEvents() soon
        // enough for a receiver in this same program to accept and answer.
        socket.waitForReadyRead(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    const QByteArray answer = socket.read(4);
    r.delivered = true;
    r.result = qFromLittleEndian<qint32>(answer.constData());
    socket.disconnectFromServer();
    return r;
}

} // namespace LocalBus

LocalBusServer::LocalBusServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &LocalBusServer::onNewConnection);
}

LocalBusServer::~LocalBusServer() {
    close();
}

bool LocalBusServer::listen(const QString& windowClass, const QString& caption) {
    // The own socket must be closed first: when listening again under the same name, answers()
    // would otherwise reach this very server and take it for another copy. The old name is thus
    // given up even if the new one fails.
    close();
    const QString name = LocalBus::windowName(windowClass, caption);
    if (name.isEmpty()) return false;          // no safe folder to listen in
    if (LocalBus::answers(name)) return false; // another live copy holds it
    // Must come after the answers() test, since it deletes the socket file and would cut a live
    // program off from new senders. A stale file left in place would make listen() fail.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) return false;
    name_ = name;
    return true;
}

void LocalBusServer::close() {
    if (server_->isListening()) server_->close();
    name_.clear();
}

bool LocalBusServer::isListening() const {
    return server_->isListening();
}

void LocalBusServer::onNewConnection() {
    // One signal may stand for several waiting connections, so all are taken.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The entry does more than hold bytes: its presence tells onReadyRead() that the socket is
        // still in use.
        buffers_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

// Data arrives in arbitrary pieces, so bytes are gathered per socket and each complete block is
// cut off the front; an incomplete rest waits for the next readyRead.
void LocalBusServer::onReadyRead(QLocalSocket* socket) {
    if (!buffers_.contains(socket)) return;
    buffers_[socket] += socket->readAll();
    for (;;) {
        // Re-fetched each round: the handler may run events that change the table.
        if (!buffers_.contains(socket)) return;
        QByteArray& buffer = buffers_[socket];
        if (buffer.size() < 4) return;
        const quint32 size = qFromLittleEndian<quint32>(buffer.constData());
        // Tested as soon as the length is known, before the block itself is gathered.
        if (size > LocalBus::MaxBlock) {
            buffers_.remove(socket);
            socket->abort();
            return;
        }
        if (quint32(buffer.size() - 4) < size) return;
        // The block is copied out and removed before the handler runs. If the handler runs events
        // and more data arrives on this socket, a nested call then starts at the next block and
        // does not handle this one twice.
        const QByteArray body = buffer.mid(4, qsizetype(size));
        buffer.remove(0, 4 + qsizetype(size));
        const std::optional<LocalBus::Block> block = LocalBus::decodeBlock(body);
        // A block that cannot be decoded, or one that comes with no handler set, is still
        // answered, with 0, so the sender need not wait for its timeout.
        qint32 result = 0;
        if (block && handler_) result = handler_(*block);
        // The handler may have run events in which the sender went away.
        if (!buffers_.contains(socket)) return;
        QByteArray answer(4, '\0');
        qToLittleEndian<qint32>(result, answer.data());
        socket->write(answer);
        socket->flush();
    }
}
