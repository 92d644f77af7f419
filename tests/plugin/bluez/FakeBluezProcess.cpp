/*
 * Starts and stops the two child processes of the end-to-end tests, a private dbus-daemon and the
 * fake BlueZ, and sends D-Bus calls to the fake. PrivateSystemBus::SetUp has to run first: it puts
 * the bus address in the environment, where both this process and the fake, which inherits the
 * environment, look for it. Each child reports on its stdout, the daemon with its address and the
 * fake with "ready", so nothing goes on before they can be used. waitUntil serves stop() and the
 * tests as their way to wait for a change.
 */
#include "tests/plugin/bluez/FakeBluezProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <csignal>

#include <sys/prctl.h>

namespace
{
// Children die with the test: a crashed test must not leave a bus or a fake behind, holding its output open.
void dieWithParent(QProcess &process)
{
    // The modifier runs in the child after the fork, which is needed because the setting belongs
    // to the calling process; it survives the exec.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}
} // namespace

void PrivateSystemBus::SetUp()
{
    QString config = QStringLiteral(ZELVORA_FAKE_BLUEZ_BUS_CONF);
    if (!m_serviceDir.isEmpty()) {
        m_configFile = m_serviceDir + QStringLiteral("/bus.conf");
        QFile file(m_configFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when this block ends, before the daemon starts and reads
        // it.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                   "  <include>" ZELVORA_FAKE_BLUEZ_BUS_CONF "</include>\n  <servicedir>" +
                   m_serviceDir.toUtf8() + "</servicedir>\n</busconfig>\n");
        config = m_configFile;
    }
    m_daemon = std::make_unique<QProcess>();
    dieWithParent(*m_daemon);
    // With --nofork the daemon stays our direct child, so terminate() and the parent-death signal
    // reach it.
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address")});
    ASSERT_TRUE(m_daemon->waitForStarted(5000)) << m_daemon->errorString().toStdString();
    // Output can arrive in pieces, so this waits for a whole line; each piece gets its own five
    // seconds.
    while (!m_daemon->canReadLine())
        ASSERT_TRUE(m_daemon->waitForReadyRead(5000)) << "dbus-daemon printed no address";
    // QtDBus keeps its first system bus connection, so an address set after that would have no
    // effect.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_daemon->readLine().trimmed());
}

void PrivateSystemBus::TearDown()
{
    m_daemon->terminate();
    m_daemon->waitForFinished(3000);
    m_daemon.reset();
}

FakeBluezProcess::~FakeBluezProcess()
{
    stop();
}

bool FakeBluezProcess::start(const QStringList &arguments)
{
    // Only stderr is forwarded; stdout stays piped because the ready line is read from it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithParent(m_process);
    QStringList all = arguments;
    // ZELVORA_FAKE_BLUEZ_VERBOSE=1 shows every call the backend makes, on stderr.
    if (qEnvironmentVariableIsSet("ZELVORA_FAKE_BLUEZ_VERBOSE"))
        all << QStringLiteral("--verbose");
    m_process.start(QStringLiteral(ZELVORA_FAKE_BLUEZ), all);
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    // A fake that exits before printing ends the wait too, and is reported the same way as a
    // silent one.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(5000)) {
            m_error = QStringLiteral("no ready line from the fake BlueZ");
            return false;
        }
    }
    if (m_process.readLine().trimmed() != "ready") {
        m_error = QStringLiteral("unexpected first line from the fake BlueZ");
        return false;
    }
    return true;
}

// A process that is not running has the id 0, and kill(0, ...) signals the whole process group: every test
// CTest runs beside this one, with their fakes. Only a running fake is signalled.
void FakeBluezProcess::signal(int number)
{
    const qint64 pid = m_process.processId();
    if (m_process.state() != QProcess::NotRunning && pid > 0)
        ::kill(static_cast<pid_t>(pid), number);
}

void FakeBluezProcess::freeze()
{
    // SIGSTOP cannot be caught, and the stopped process keeps its bus connection, so org.bluez
    // stays owned while calls go unanswered.
    signal(SIGSTOP);
}

void FakeBluezProcess::thaw()
{
    signal(SIGCONT);
}

void FakeBluezProcess::stop()
{
    // A stopped process does not act on SIGTERM until it is continued, so a frozen fake would sit
    // out the three seconds and be killed.
    thaw();
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // The next test's fake must find org.bluez free.
    waitUntil([] {
        return !QDBusConnection::systemBus()
                    .interface()
                    ->isServiceRegistered(QStringLiteral("org.bluez"))
                    .value();
    });
}

QDBusMessage FakeBluezProcess::control(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/zelvora/FakeBluez"),
                                       QStringLiteral("org.zelvora.FakeBluez1"), method);
    call.setArguments(arguments);
    // Blocks without running the event loop; a frozen fake gives an error message after three
    // seconds.
    return QDBusConnection::systemBus().call(call, QDBus::Block, 3000);
}

QDBusMessage FakeBluezProcess::getProperty(const QString &path, const QString &interface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    return QDBusConnection::systemBus().call(call, QDBus::Block, 3000);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Sleeps in the event loop; the timer wakes it to look at the condition and the deadline again.
    QTimer wake;
    // Without this repeating timer, WaitForMoreEvents could sleep past the deadline when no other
    // event comes.
    wake.start(10);
    while (!condition()) {
        // The condition is asked once more, so one that came true during the last sleep still
        // counts.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
