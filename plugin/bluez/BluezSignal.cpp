/*
 * Answers signal strength requests from BlueZ's RSSI property, backed by a memory of the last
 * value per peripheral. Advertisements fill that memory through heard(); read() asks over D-Bus,
 * reports later from the event loop, and falls back on the memory while a link is up. The set of
 * links also drives the discovery session, which is shared by them and stopped when the last one
 * goes. A second set limits log lines about stale or missing strengths until a fresh value or a
 * link change clears the mark.
 */
#include "plugin/bluez/BluezSignal.h"

#include "plugin/bluez/BluezDbus.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace
{
// A strength older than this while connected is reported as the last one heard, and said so once.
constexpr qint64 kStaleMs = 10000;
} // namespace

BluezSignal::BluezSignal(QDBusConnection bus, int busTimeoutMs, Clock clock, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_busTimeoutMs(busTimeoutMs), m_clock(std::move(clock))
{
}

BluezSignal::~BluezSignal()
{
    // Leaving the bus ends our discovery session in BlueZ; nothing to wait for.
    if (!m_keepAliveName.isEmpty())
        QDBusConnection::disconnectFromBus(m_keepAliveName);
}

void BluezSignal::heard(const std::string &peripheral, int rssi)
{
    Heard &h = m_heard[peripheral];
    if (h.rssi != rssi || h.at == 0) {
        h.rssi = rssi;
    }
    // Stamped even when the strength is unchanged, because a repeated advertisement is still fresh
    // news. Clearing the mark below lets a later silence be logged again.
    h.at = m_clock();
    m_staleLogged.erase(peripheral);
}

void BluezSignal::forget(const std::string &peripheral)
{
    // A linked peripheral keeps its entry, since read() needs it when BlueZ has no strength to
    // give.
    if (!m_links.count(peripheral))
        m_heard.erase(peripheral);
}

std::optional<std::pair<int, qint64>> BluezSignal::lastHeard(const std::string &peripheral) const
{
    auto it = m_heard.find(peripheral);
    if (it == m_heard.end())
        return std::nullopt;
    return std::make_pair(it->second.rssi, it->second.at);
}

void BluezSignal::read(const std::string &peripheral, const QString &devicePath, Report report)
{
    QDBusMessage get = bluez::call(devicePath, bluez::kProperties, QStringLiteral("Get"));
    get << bluez::kDevice << QStringLiteral("RSSI");
    // Both the parent and the connection's context are this object, so a reply that comes after
    // its destruction runs no callback.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, m_busTimeoutMs), this);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, peripheral, report = std::move(report)](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            // Looked up when the reply arrives, as the link may have come or gone since the
            // request.
            const bool connected = m_links.count(peripheral) != 0;
            if (!reply.isError()) {
                const int rssi = reply.value().variant().toInt();
                auto it = m_heard.find(peripheral);
                // An equal value does not renew the time, because a read alone cannot tell a new
                // advertisement from a cached number. With -60 heard at 1000 and read again at
                // 12500, the age is 11500, which is over the limit and logged as 11 s; a reading
                // of -58 would restart the age. This step also ensures that the entry used next
                // exists.
                if (it == m_heard.end() || it->second.rssi != rssi)
                    heard(peripheral, rssi);
                const qint64 age = m_clock() - m_heard[peripheral].at;
                // The insert comes last in the condition, so a fresh or unconnected read does not
                // use up the one log line.
                if (connected && age > kStaleMs && m_staleLogged.insert(peripheral).second)
                    bluez::log("signal strength of " + peripheral + " has not changed for " +
                               std::to_string(age / 1000) + " s; the unit may have stopped advertising");
                report(rssi, std::nullopt);
                return;
            }
            const std::string error = bluez::errorText(reply.error());
            if (auto it = m_heard.find(peripheral); it != m_heard.end() && connected) {
                // Connected units rarely advertise, so BlueZ has no strength: the last one heard stands.
                const qint64 age = m_clock() - it->second.at;
                if (m_staleLogged.insert(peripheral).second)
                    bluez::log("no fresh signal strength of " + peripheral + " while connected (" + error +
                               "); reporting the last one heard, " + std::to_string(it->second.rssi) +
                               " dBm, " + std::to_string(age / 1000) + " s ago");
                report(it->second.rssi, std::nullopt);
                return;
            }
            // Once per link, not on every notification that asks.
            if (!connected || m_staleLogged.insert(peripheral).second)
                bluez::log("signal strength of " + peripheral + " not read: " + error);
            // The 0 only fills the parameter; the error tells the receiver that there is no
            // reading.
            report(0, error);
        });
}

void BluezSignal::linkUp(const std::string &peripheral, const QString &adapterPath)
{
    m_links.insert(peripheral);
    m_staleLogged.erase(peripheral);
    startKeepAlive(adapterPath);
}

void BluezSignal::linkDown(const std::string &peripheral)
{
    m_links.erase(peripheral);
    m_staleLogged.erase(peripheral);
    // Links are a set and not a count, so one linkDown() undoes repeated linkUp() calls for the
    // same peripheral.
    if (m_links.empty())
        stopKeepAlive();
}

void BluezSignal::startKeepAlive(const QString &adapterPath)
{
    if (m_keepAliveActive || adapterPath.isEmpty())
        return;
    if (m_keepAliveName.isEmpty()) {
        // The object's address makes the name distinct among live instances. The name is kept
        // after a stop, so the next start reuses the connection.
        m_keepAliveName =
            QStringLiteral("zelvora-bluez-keepalive-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_keepAliveName);
    }
    QDBusConnection bus(m_keepAliveName);
    QDBusMessage filter = bluez::call(adapterPath, bluez::kAdapter, QStringLiteral("SetDiscoveryFilter"));
    filter << QVariantMap{{QStringLiteral("Transport"), QStringLiteral("le")},
                          {QStringLiteral("DuplicateData"), true}};
    // Sent before StartDiscovery on the same connection, which keeps the order, so discovery
    // begins with this filter set.
    bus.asyncCall(filter, m_busTimeoutMs);
    m_keepAliveActive = true;
    m_keepAliveAdapter = adapterPath;
    auto *watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(bluez::call(adapterPath, bluez::kAdapter, QStringLiteral("StartDiscovery")),
                      m_busTimeoutMs),
        this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError() && w->error().name() != QLatin1String("org.bluez.Error.InProgress"))
            bluez::log("signal strength will not refresh while connected: " + bluez::errorText(w->error()));
    });
}

void BluezSignal::stopKeepAlive()
{
    if (!m_keepAliveActive)
        return;
    // Cleared before the reply arrives, so a link that comes up right away can start a new
    // session; its request follows this one on the same connection.
    m_keepAliveActive = false;
    // Not waited for: our session is our own, so a scan started meanwhile does not depend on it.
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection(m_keepAliveName)
            .asyncCall(bluez::call(m_keepAliveAdapter, bluez::kAdapter, QStringLiteral("StopDiscovery")),
                       m_busTimeoutMs),
        this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // After a power cut BlueZ has already ended the session; nothing is lost then.
        if (w->isError() && w->error().name() != QLatin1String("org.bluez.Error.Failed"))
            bluez::log("discovery session not ended: " + bluez::errorText(w->error()));
    });
}
