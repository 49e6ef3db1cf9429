#include "CltSingleInstance.h"

#include "WinFolders.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char RestoreMessage[] = "restore\n";

}  // namespace

TCltSingleInstance::TCltSingleInstance(const std::string& name, QObject* parent) : QObject(parent) {
    std::string unique = name + "-" + std::to_string(::getuid());
    FLockFile = Win::LockFolder() + unique + ".instance";
    // The socket belongs to the lock: a copy with other settings folders has a lock and a socket of
    // its own, and only the holder of the lock listens on (and removes) this one.
    QByteArray lockHash =
        QCryptographicHash::hash(QByteArray::fromStdString(FLockFile), QCryptographicHash::Sha256).toHex().left(16);
    FSocketName = QString::fromStdString(Win::RuntimeFolder() + unique + "-") + QString::fromLatin1(lockHash);
}

TCltSingleInstance::~TCltSingleInstance() {
    if (FServer) FServer->close();
    if (FLock >= 0) ::close(FLock);
}

bool TCltSingleInstance::Acquire() {
    if (FLock >= 0) return true;
    int fd = ::open(FLockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FLock = fd;
    // The lock proves that a socket left by an ended instance is stale.
    QLocalServer::removeServer(FSocketName);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = FServer->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains('\n')) emit RestoreRequested();
            });
        }
    });
    FServer->listen(FSocketName);
    return true;
}

bool TCltSingleInstance::SignalFirstInstance(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(FSocketName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(RestoreMessage);
    bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}
