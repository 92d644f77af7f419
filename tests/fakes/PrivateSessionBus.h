#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <sys/prctl.h>

#include <csignal>

// A session bus of the test's own (a dbus-daemon of its own), so tests that take a well-known name on the
// session bus run in parallel without meeting each other.
class PrivateSessionBus
{
public:
    ~PrivateSessionBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    // False when dbus-daemon cannot be started or prints no address.
    bool start()
    {
        // A crashed test must not leave its bus behind.
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000)) {
            return false;
        }
        const QDeadlineTimer deadline(10000);
        while (!m_daemon.canReadLine()) {
            if (deadline.hasExpired() ||
                !m_daemon.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                return false;
            }
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return !m_address.isEmpty();
    }

    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
