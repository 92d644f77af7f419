#include "runner/LogindSleepMonitor.h"

#include "app/core/LogUtil.h"
#include "app/core/SleepSettings.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "timing/QtTickTimer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace
{

// Gaps between two watchdog checks longer than this mean the process was frozen in between.
constexpr std::int64_t kFrozenGapMs = 3 * LogindSleepMonitor::kWatchdogCheckMs;

} // namespace

LogindSleepMonitor::LogindSleepMonitor(Clock clock, std::unique_ptr<TickTimer> watchdog,
                                       std::unique_ptr<TickTimer> release, QObject *parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : ConnectionSupervisor::monotonicClock()),
      m_watchdog(watchdog ? std::move(watchdog) : std::make_unique<QtTickTimer>()),
      m_release(release ? std::move(release) : std::make_unique<QtTickTimer>())
{
}

LogindSleepMonitor::~LogindSleepMonitor()
{
    m_watchdog->stop();
    m_release->stop();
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
    // A logind that restarts (or starts after this process) may have sent the wake while it had no owner
    // this process could hear, and knows nothing of an inhibitor asked of nobody.
    m_logindWatcher = new QDBusServiceWatcher(QString::fromLatin1(kService), bus,
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(
        m_logindWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &newOwner) { logindOwnerChanged(newOwner); });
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
        if (m_asleep) {
            // Asked before the sleep began: holding it now would only hold the sleep up.
            return;
        }
        m_inhibitor = reply.value();
    });
}

void LogindSleepMonitor::logindOwnerChanged(const QString &newOwner)
{
    if (newOwner.isEmpty()) {
        LogUtil::info("logind left the system bus");
        return;
    }
    LogUtil::info("logind is on the system bus");
    if (m_asleep) {
        askWhetherStillPreparing();
        return;
    }
    takeInhibitor();
}

void LogindSleepMonitor::askWhetherStillPreparing()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(kInterface) << QStringLiteral("PreparingForSleep");
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    const std::uint64_t serial = m_sleepSerial;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            // The watchdog still ends the sleep.
            LogUtil::info("cannot read logind's PreparingForSleep: " + reply.error().message().toStdString());
            return;
        }
        if (!m_asleep || serial != m_sleepSerial || reply.value().variant().toBool()) {
            return;
        }
        LogUtil::info("logind: the sleep is over, its wake was not heard");
        wake();
    });
}

void LogindSleepMonitor::checkWatchdog()
{
    const std::int64_t now = m_clock();
    const std::int64_t gap = now - m_lastCheckMs;
    m_lastCheckMs = now;
    if (gap >= 0 && gap <= kFrozenGapMs) {
        m_runningAsleepMs += gap;
    }
    if (m_runningAsleepMs > kSleepEntryLimitMs) {
        LogUtil::info("no wake from logind " + std::to_string(m_runningAsleepMs / 1000) +
                      " s after going to sleep; control resumes");
        wake();
    }
}

void LogindSleepMonitor::prepareForSleep(bool start)
{
    if (start) {
        LogUtil::info("logind: going to sleep");
        m_asleep = true;
        ++m_sleepSerial;
        m_lastCheckMs = m_clock();
        m_runningAsleepMs = 0;
        m_watchdog->start(kWatchdogCheckMs, [this] { checkWatchdog(); });
        if (onSleep) {
            onSleep();
        }
        // The inhibitor goes once the standby command had its moment; the sleep proceeds then.
        m_release->start(kReleaseDelayMs, [this] {
            m_release->stop();
            m_inhibitor = QDBusUnixFileDescriptor();
        });
        return;
    }
    if (!m_asleep) {
        // The sleep already ended here (the watchdog or a new logind): the unit is controlled again.
        LogUtil::info("logind: woke up (already resumed)");
        return;
    }
    LogUtil::info("logind: woke up");
    wake();
}

void LogindSleepMonitor::wake()
{
    m_asleep = false;
    m_watchdog->stop();
    m_release->stop();
    m_inhibitor = QDBusUnixFileDescriptor();
    if (onWake) {
        onWake();
    }
    takeInhibitor();
}

std::unique_ptr<LogindSleepMonitor> LogindSleepMonitor::forSupervisor(ConnectionSupervisor &supervisor,
                                                                      Clock clock,
                                                                      std::unique_ptr<TickTimer> watchdog,
                                                                      std::unique_ptr<TickTimer> release)
{
    auto monitor =
        std::make_unique<LogindSleepMonitor>(std::move(clock), std::move(watchdog), std::move(release));
    monitor->onSleep = [&supervisor] { supervisor.prepareForSleep(SleepSettings::standbyOnSleep()); };
    monitor->onWake = [&supervisor] { supervisor.resumeFromSleep(); };
    monitor->start();
    return monitor;
}
