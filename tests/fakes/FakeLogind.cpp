/*
 * Runs a dbus-daemon of its own and answers on it as org.freedesktop.login1, so a test can see
 * which sleep inhibitors its client holds. start() launches the daemon, reads the address it
 * prints and puts it in the environment; joinBus() then connects, exports this object and claims
 * the name. Inhibit() makes a pipe per call, and inhibitorsHeld() polls the read ends kept from
 * them. leaveBus() and joinBus() may alternate while the daemon and the pipes live on.
 */
#include "tests/fakes/FakeLogind.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

FakeLogind::FakeLogind() = default;

FakeLogind::~FakeLogind()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    for (int fd : m_readEnds)
        ::close(fd);
    if (m_daemon) {
        m_daemon->terminate();
        m_daemon->waitForFinished(3000);
    }
}

bool FakeLogind::start()
{
    m_daemon = std::make_unique<QProcess>();
    // A crashed test must not leave its bus behind.
    m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=" ZELVORA_TEST_SYSTEM_BUS_CONF),
                     QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon->waitForStarted(5000)) {
        m_error = m_daemon->errorString();
        return false;
    }
    // The address can arrive in pieces, so the wait, up to 5 s each time, repeats until a whole
    // line is buffered.
    while (!m_daemon->canReadLine()) {
        if (!m_daemon->waitForReadyRead(5000)) {
            m_error = QStringLiteral("dbus-daemon printed no address");
            return false;
        }
    }
    const QByteArray address = m_daemon->readLine().trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    m_address = QString::fromUtf8(address);
    return joinBus();
}

void FakeLogind::leaveBus()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeLogind::joinBus()
{
    // The counter gives each join a name of its own, since connectToBus() returns the existing
    // connection when a name is already in use.
    m_connectionName = QStringLiteral("zelvora-fake-logind-%1").arg(++m_joins);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected()) {
        m_error = bus.lastError().message();
        return false;
    }
    // The object is exported before the name is claimed, so a client that sees the name appear can
    // call it at once.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        m_error = bus.lastError().message();
        return false;
    }
    return true;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString &, const QString &, const QString &,
                                            const QString &)
{
    int ends[2];
    // O_CLOEXEC keeps the ends out of programs started later; an inherited write end would count
    // as still held.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    m_readEnds.push_back(ends[0]);
    QDBusUnixFileDescriptor handed(ends[1]); // a duplicate; the reply carries it to the client
    ::close(ends[1]);
    return handed;
}

int FakeLogind::inhibitorsHeld() const
{
    int held = 0;
    for (int fd : m_readEnds) {
        pollfd p{fd, POLLIN, 0};
        // The read end hangs up once every copy of the write end is closed.
        if (::poll(&p, 1, 0) == 0)
            ++held;
    }
    return held;
}
