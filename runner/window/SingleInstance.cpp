#include "runner/window/SingleInstance.h"

#include "app/core/LogUtil.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kConnectMs = 500;
constexpr QByteArrayView kShow = "show\n";

// A folder only this user can enter: ours, a real folder (not a link to one somebody else chose) and closed
// to everyone else. Empty when it cannot be made so.
QString privateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st {
    };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return {};
    }
    return path;
}

QString runtimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // The session's own folder, which Qt checks for owner and access.
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty()) {
            return runtime;
        }
    }
    // Not the shared temporary folder: anyone can create the socket (or the folder) there first and make
    // every start of ours think it is already running.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache)) {
        return {};
    }
    return privateFolder(QDir(cache).filePath(QStringLiteral("zelvora-runtime")));
}

// Whatever is at the socket's place and is not a socket was not left by a run of ours listening there.
void removeNonSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (::lstat(native.constData(), &st) != 0 || S_ISSOCK(st.st_mode)) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        QDir(path).removeRecursively();
    } else {
        ::unlink(native.constData());
    }
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent)
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) {
        LogUtil::info("no private runtime folder: a second start cannot find this one");
        return;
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
    if (m_path.isEmpty()) {
        return true;
    }
    removeNonSocket(m_path);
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
        LogUtil::info("cannot listen on " + m_path.toStdString() + ": " +
                      m_server->errorString().toStdString());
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
