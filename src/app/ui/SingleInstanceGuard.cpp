#include "app/ui/SingleInstanceGuard.h"

#include "core/Paths.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");
}

SingleInstanceGuard::SingleInstanceGuard(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

bool SingleInstanceGuard::notifyRunningInstance() { return notifyRunningInstance(reopenMessage); }

bool SingleInstanceGuard::notifyRunningInstance(const QByteArray& message) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(500)) return false;
    if (!message.isEmpty()) {
        socket.write(message);
        socket.waitForBytesWritten(500);
    }
    socket.disconnectFromServer();
    return true;
}

bool SingleInstanceGuard::listen(std::function<void()> onReopen) {
    onReopen_ = std::move(onReopen);
    const QString folder = QFileInfo(socketPath_).absolutePath();
    // The data folder is ours to make private; any other folder is used only as it stands.
    if (folder == Paths::dataDirectory() ? !Paths::ensurePrivateDirectory(folder)
                                         : !Paths::ensureOwnPrivateDirectory(folder))
        return false;
    // No socket options: with them Qt binds elsewhere and renames the socket into place, which
    // silently takes the name from a copy that listens there. The private folder is what keeps
    // other users out.
    server_ = new QLocalServer(this);
    if (!server_->listen(socketPath_)) {
        if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
        // Another copy may have started since we asked: its socket stays. Only one that
        // nobody answers on is left over from a copy that ended.
        if (notifyRunningInstance(QByteArray())) return false;
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->readAll().startsWith(reopenMessage.trimmed()) && onReopen_) onReopen_();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}
