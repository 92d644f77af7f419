#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

// logind as the application sees it, on a private system bus of the test process (so tests run in parallel
// and never reach the machine's logind): owns org.freedesktop.login1, hands out "delay" sleep inhibitors and
// sends PrepareForSleep when the test says so. An inhibitor is the write end of a pipe; the fake keeps the
// read end and sees when the client lets go of it. It can leave the bus and come back under a new connection,
// as logind does when it restarts.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
    Q_PROPERTY(bool PreparingForSleep READ preparingForSleep)
public:
    FakeLogind();
    ~FakeLogind() override;

    // Starts the private bus, points DBUS_SYSTEM_BUS_ADDRESS at it (before anything in the process opens the
    // system bus) and takes logind's name on it. False, with the reason in error(), when that fails.
    bool start();
    QString error() const { return m_error; }

    void sleep()
    {
        m_preparing = true;
        Q_EMIT PrepareForSleep(true);
    }
    void wake()
    {
        m_preparing = false;
        Q_EMIT PrepareForSleep(false);
    }
    // The wake happened while nobody could hear it (logind was away from the bus).
    void wakeUnheard() { m_preparing = false; }
    bool preparingForSleep() const { return m_preparing; }

    // logind's name and object go from the bus (a restart, or no logind yet), and come back on a new
    // connection (a new owner of the name). Inhibitors handed out stay valid, as logind keeps them.
    void leaveBus();
    bool joinBus();

    // Inhibitors handed out so far, and how many of them the client still holds.
    int inhibitorsTaken() const { return int(m_readEnds.size()); }
    int inhibitorsHeld() const;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode);

Q_SIGNALS:
    void PrepareForSleep(bool start);

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_connectionName;
    QString m_address;
    QString m_error;
    std::vector<int> m_readEnds;
    int m_joins = 0;
    bool m_preparing = false;
};
