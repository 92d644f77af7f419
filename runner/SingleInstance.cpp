#include "runner/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace
{

constexpr int kConnectMs = 500;
constexpr QByteArrayView kShow = "show\n";

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    m_path = QDir(folder).filePath(name);
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
    }
}

bool SingleInstance::claim()
{
    // Start-up, before the event loop runs: a short wait for the other process is fine here.
    QLocalSocket other;
    other.connectToServer(m_path);
    if (other.waitForConnected(kConnectMs)) {
        other.write(kShow.data(), kShow.size());
        other.waitForBytesWritten(kConnectMs);
        other.disconnectFromServer();
        return false;
    }
    // Nobody answers: a file left by a process that died goes.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Without the socket the application still runs; only a second start cannot find it.
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                while (peer->canReadLine()) {
                    if (peer->readLine() == kShow.toByteArray()) {
                        emit activationRequested();
                    }
                }
            });
        }
    });
    return true;
}
