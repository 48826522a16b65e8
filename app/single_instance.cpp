#include "app/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

// The user's own folder for such files: the runtime folder (0700), or on
// Windows the user's temporary folder (Qt's runtime location there is the
// home folder).
QString folder_or_runtime(const QString& folder)
{
    if (!folder.isEmpty())
        return folder;
#ifdef _WIN32
    return QDir::tempPath();
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent),
      lock_(QDir(folder_or_runtime(folder)).filePath(QStringLiteral("halvex-vpn.lock"))),
      name_(QDir(folder_or_runtime(folder)).filePath(QStringLiteral("halvex-vpn.socket")))
{
}

bool SingleInstance::claim()
{
    // A lock whose owner is gone is taken over (QLockFile checks its process id).
    if (lock_.tryLock(0)) {
        // A socket left by a run that was killed.
        QLocalServer::removeServer(name_);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                emit activation_requested();
            }
        });
        server_.listen(name_);
        return true;
    }
    if (lock_.error() != QLockFile::LockFailedError)
        return true;

    // The running instance may still be starting: give it a few seconds.
    for (int attempt = 0; attempt < 30; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (socket.waitForConnected(100)) {
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(100);
    }
    return false;
}
