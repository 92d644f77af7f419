/*
 * Joins a given bus as org.freedesktop.Notifications and records each Notify call together with
 * the id it answered. Nothing is displayed, and CloseNotification() leaves the records as they
 * are.
 */
#include "tests/fakes/FakeNotificationServer.h"

bool FakeNotificationServer::start(const QString &address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-notification-server"));
    return bus.isConnected() &&
           bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportScriptableSlots) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expireTimeout)
{
    // A nonzero replacesId is handed back and uses up no new id: calls with 0, 1 and 0 return 1, 1
    // and 2.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    m_calls.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return {QStringLiteral("body")};
}

void FakeNotificationServer::CloseNotification(uint) {}
