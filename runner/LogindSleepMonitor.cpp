#include "runner/LogindSleepMonitor.h"

#include "app/core/LogUtil.h"
#include "app/core/SleepSettings.h"
#include "app/supervisor/ConnectionSupervisor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>

LogindSleepMonitor::LogindSleepMonitor(QObject *parent) : QObject(parent), m_release(new QTimer(this))
{
    m_release->setSingleShot(true);
    m_release->setInterval(kReleaseDelayMs);
    connect(m_release, &QTimer::timeout, this, [this] { m_inhibitor = QDBusUnixFileDescriptor(); });
}

LogindSleepMonitor::~LogindSleepMonitor()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        bus.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                       QString::fromLatin1(kInterface), QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
    }
}

bool LogindSleepMonitor::start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        LogUtil::info("no system bus: sleep and wake are not watched");
        return false;
    }
    // Only logind's own signal counts (the bus matches the name's current owner): any other client of the
    // system bus could send one of the same name.
    if (!bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                     QString::fromLatin1(kInterface), QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)))) {
        LogUtil::info("cannot watch logind's PrepareForSleep: " + bus.lastError().message().toStdString());
        return false;
    }
    takeInhibitor();
    return true;
}

void LogindSleepMonitor::takeInhibitor()
{
    if (m_asking || m_inhibitor.isValid()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Zelvora")
         << QStringLiteral("Putting the cooling unit in standby") << QStringLiteral("delay");
    m_asking = true;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_asking = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            // No logind here (or it refuses): sleep is still reported, just without the delay.
            LogUtil::info("no sleep inhibitor: " + reply.error().message().toStdString());
            return;
        }
        m_inhibitor = reply.value();
    });
}

void LogindSleepMonitor::prepareForSleep(bool start)
{
    if (start) {
        LogUtil::info("logind: going to sleep");
        if (onSleep) {
            onSleep();
        }
        // The inhibitor goes once the standby command had its moment; the sleep proceeds then.
        m_release->start();
        return;
    }
    LogUtil::info("logind: woke up");
    m_release->stop();
    m_inhibitor = QDBusUnixFileDescriptor();
    if (onWake) {
        onWake();
    }
    takeInhibitor();
}

std::unique_ptr<LogindSleepMonitor> LogindSleepMonitor::forSupervisor(ConnectionSupervisor &supervisor)
{
    auto monitor = std::make_unique<LogindSleepMonitor>();
    monitor->onSleep = [&supervisor] { supervisor.prepareForSleep(SleepSettings::standbyOnSleep()); };
    monitor->onWake = [&supervisor] { supervisor.resumeFromSleep(); };
    monitor->start();
    return monitor;
}
