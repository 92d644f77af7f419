/*
 * Follows one BlueZ adapter over D-Bus and runs Qt's low energy discovery on it. refresh() fetches
 * the object tree without blocking, onObjects() picks the adapter from it, and setState() reports
 * each change of power. While a scan is wanted (m_scanning), a check timer confirms that the
 * adapter really discovers and a retry timer starts it again after growing pauses. Devices seen
 * are kept in m_devices under an identifier built from their address, passed to the owner through
 * m_events and forgotten by age or number.
 */
#include "plugin/bluez/BluezAdapter.h"

#include "plugin/bluez/BluezDbus.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaEnum>

#include <algorithm>

namespace
{
// Together with the twelve hex digits of an address this makes an identifier shaped like a UUID.
constexpr const char *kIdPrefix = "00000000-0000-0000-0000-";
// How long after starting a scan the adapter must say it is discovering.
constexpr int kDiscoveryCheckMs = 500;

// valueToKey() returns null for a value the enumeration does not name; the number is shown
// instead, since a std::string must not be built from a null pointer.
template <typename Enum> std::string enumText(Enum value)
{
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value));
    return key ? key : std::to_string(static_cast<int>(value));
}
} // namespace

BluezAdapter::BluezAdapter(QDBusConnection bus, Settings settings, Clock clock, Events events,
                           QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_settings(settings), m_clock(std::move(clock)),
      m_events(std::move(events))
{
    m_checkTimer.setSingleShot(true);
    QObject::connect(&m_checkTimer, &QTimer::timeout, this, [this] { checkDiscovering(); });
    m_retryTimer.setSingleShot(true);
    // Conditions are tested again when the timer fires, so a scan that is no longer wanted or an
    // agent that already runs is left alone.
    QObject::connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_scanning && m_state == RadioState::PoweredOn && !(m_agent && m_agent->isActive()))
            startAgent();
    });

    // bluetoothd restarting, an adapter plugged in or removed, power switched: all change what we report.
    m_bluezWatcher = new QDBusServiceWatcher(
        bluez::kService, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    QObject::connect(m_bluezWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { refresh(); });
    // The order matters: discovery is stopped and the owner drops its links first, then refresh()
    // finds out that no adapter is left and reports the power as off.
    QObject::connect(m_bluezWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // Nobody will tell Qt that the links and the discovery went with bluetoothd.
        if (m_agent && m_agent->isActive())
            m_agent->stop();
        if (m_events.bluezGone)
            m_events.bluezGone();
        refresh();
    });
    // New and removed objects are announced by the object manager at the root path. Both signals
    // share one slot, which tells them apart by member name.
    m_bus.connect(bluez::kService, QStringLiteral("/"), bluez::kObjectManager,
                  QStringLiteral("InterfacesAdded"), this, SLOT(onInterfacesChanged(QDBusMessage)));
    m_bus.connect(bluez::kService, QStringLiteral("/"), bluez::kObjectManager,
                  QStringLiteral("InterfacesRemoved"), this, SLOT(onInterfacesChanged(QDBusMessage)));
    // The answer comes through the event loop, so no state is reported before the constructor
    // returns.
    refresh();
}

BluezAdapter::~BluezAdapter()
{
    if (m_agent)
        m_agent->stop();
}

std::string BluezAdapter::peripheralId(const QString &address)
{
    // "aa:bb:cc:dd:ee:ff" becomes the prefix followed by "AABBCCDDEEFF". Upper case makes one
    // device give the same key whichever way its address was written.
    QString hex = address;
    hex.remove(QLatin1Char(':'));
    return kIdPrefix + hex.toUpper().toStdString();
}

std::optional<std::string> BluezAdapter::advertisedName(const QBluetoothDeviceInfo &info)
{
    const QString alias = info.name();
    // A device without a name carries its address with dashes in place of colons, such as
    // "AA-BB-CC-DD-EE-FF". That text is treated as no name, whatever its case.
    const QString fallback = info.address().toString().replace(QLatin1Char(':'), QLatin1Char('-'));
    if (alias.isEmpty() || alias.compare(fallback, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return alias.toStdString();
}

// ---- adapter ----------------------------------------------------------------------------------------------

void BluezAdapter::refresh()
{
    // One request is under way at a time. However many calls arrive meanwhile, they lead to a
    // single further request after the answer, so the last change is still seen.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    auto *watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(bluez::call(QStringLiteral("/"), bluez::kObjectManager,
                                                                QStringLiteral("GetManagedObjects")),
                                                    m_settings.busTimeoutMs),
                                    this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared before the answer is handled, so a refresh() called from one of the owner's
        // callbacks starts a request of its own.
        m_refreshing = false;
        onObjects(w->reply());
        if (m_refreshAgain) {
            m_refreshAgain = false;
            refresh();
        }
    });
}

void BluezAdapter::onObjects(const QDBusMessage &answer)
{
    bluez::ManagedObjects objects;
    std::string why;
    QString adapter;
    bool powered = false;
    // An unreadable or failed answer leaves the adapter path empty and is handled below like a
    // missing adapter, with the reason kept for the log.
    if (bluez::managedObjects(answer, objects, why)) {
        for (const auto &[objectPath, interfaces] : objects) {
            if (auto it = interfaces.find(bluez::kAdapter); it != interfaces.end()) {
                adapter = objectPath;
                // A missing property converts to false, so an adapter that does not state its
                // power counts as off.
                powered = it->second.value(QStringLiteral("Powered")).toBool();
                break;
            }
        }
        if (adapter.isEmpty())
            why = "BlueZ reports no Bluetooth adapter";
    } else if (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
               answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        // A bluetoothd that hangs: ask again, without ever waiting for it.
        QTimer::singleShot(m_settings.busTimeoutMs, this, [this] { refresh(); });
    }
    // Only the adapter's own changes: the devices' signal strengths and values are Qt's business.
    if (adapter != m_watchedPath) {
        // The subscription moves with the adapter: the old path is dropped before the new one is
        // connected, and an empty path on either side is skipped.
        if (!m_watchedPath.isEmpty())
            m_bus.disconnect(bluez::kService, m_watchedPath, bluez::kProperties,
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(onPropertiesChanged(QDBusMessage)));
        if (!adapter.isEmpty())
            m_bus.connect(bluez::kService, adapter, bluez::kProperties, QStringLiteral("PropertiesChanged"),
                          this, SLOT(onPropertiesChanged(QDBusMessage)));
        m_watchedPath = adapter;
    }
    if (adapter.isEmpty()) {
        // Logged once per absence; the flag is reset when an adapter is found, so repeated
        // refreshes do not fill the log.
        if (!m_absenceLogged)
            bluez::log("no Bluetooth adapter: " + why);
        m_absenceLogged = true;
        // An empty path is also what makes onInterfacesChanged() react to an adapter that is added
        // later.
        m_path.clear();
        setState(RadioState::PoweredOff);
        return;
    }
    if (adapter != m_path)
        bluez::log("using adapter " + adapter.toStdString() + (powered ? " (powered on)" : " (powered off)"));
    m_absenceLogged = false;
    m_path = adapter;

    // Done for the first answer that contains an adapter and not repeated, so links made later are
    // not mistaken for ones that were already there.
    if (!m_listedOnce) {
        m_listedOnce = true;
        std::vector<QString> connected;
        // The "/dev_" part keeps adapters apart: a bare ".../hci1" would also match devices below
        // ".../hci10".
        const QString prefix = adapter + QStringLiteral("/dev_");
        for (const auto &[objectPath, interfaces] : objects) {
            auto it = interfaces.find(bluez::kDevice);
            if (!objectPath.startsWith(prefix) || it == interfaces.end())
                continue;
            const QVariantMap &device = it->second;
            // Takes devices that are linked but not paired; paired ones are left out of the
            // report.
            if (device.value(QStringLiteral("Connected")).toBool() &&
                !device.value(QStringLiteral("Paired")).toBool())
                connected.push_back(device.value(QStringLiteral("Address")).toString());
        }
        // Reported before setState() below, so the owner hears of existing links before it learns
        // that the power is on.
        if (!connected.empty() && m_events.connectedAtStart)
            m_events.connectedAtStart(connected);
    }
    setState(powered ? RadioState::PoweredOn : RadioState::PoweredOff);
}

void BluezAdapter::onInterfacesChanged(const QDBusMessage &message)
{
    // Both signals start with an object path; anything else is dropped before the first argument
    // is converted.
    if (!message.signature().startsWith(QLatin1Char('o')))
        return;
    const QString objectPath = qvariant_cast<QDBusObjectPath>(message.arguments().value(0)).path();
    if (message.member() == QLatin1String("InterfacesRemoved")) {
        // Any interface removed from the adapter's own path causes a new look, and refresh() then
        // decides whether the adapter is still there.
        if (objectPath == m_path)
            refresh();
        return;
    }
    // The full signature is checked because the second argument is unpacked as nested maps right
    // after.
    if (message.signature() != QLatin1String("oa{sa{sv}}"))
        return;
    const bluez::Interfaces interfaces =
        bluez::readInterfaces(message.arguments().value(1).value<QDBusArgument>());
    // With an adapter already in use, a second one is ignored; it is considered when a refresh
    // finds the first one gone.
    if (interfaces.count(bluez::kAdapter) && m_path.isEmpty())
        refresh();
}

void BluezAdapter::onPropertiesChanged(const QDBusMessage &message)
{
    // The first argument names the interface whose properties changed, and one object path can
    // carry several interfaces.
    if (message.path() != m_path || message.arguments().value(0).toString() != bluez::kAdapter)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
    // Discovery ended under a scan that is still wanted: look again in a moment (another client's session may
    // still run, or ours may come back).
    if (changed.contains(QStringLiteral("Discovering")) &&
        !changed.value(QStringLiteral("Discovering")).toBool() && m_scanning && !m_retryTimer.isActive())
        m_checkTimer.start(kDiscoveryCheckMs);
    // The map holds just the properties that changed. Without the contains() test a missing
    // "Powered" would read as false and switch the state to off.
    if (changed.contains(QStringLiteral("Powered")))
        setState(changed.value(QStringLiteral("Powered")).toBool() ? RadioState::PoweredOn
                                                                   : RadioState::PoweredOff);
}

void BluezAdapter::setState(RadioState state)
{
    // The owner hears of changes and not of repeats, so refresh() may run as often as needed.
    if (state == m_state)
        return;
    m_state = state;
    if (state != RadioState::PoweredOn) {
        // Discovery ended with the power; links go down by themselves and are reported as they do.
        m_scanning = false;
        // Neither timer may act on a scan that went with the power. The wish to scan is dropped
        // too: once the power is back, the caller has to call startScan() again.
        m_retryTimer.stop();
        m_checkTimer.stop();
        if (m_agent && m_agent->isActive())
            m_agent->stop();
    }
    // Comes last, so an owner that calls startScan() from this callback finds the new state in
    // place and the old scan cleared away.
    if (m_events.stateChanged)
        m_events.stateChanged(state);
}

// ---- scanning ---------------------------------------------------------------------------------------------

void BluezAdapter::ensureAgent()
{
    if (m_agent)
        return;
    m_agent = new QBluetoothDeviceDiscoveryAgent(this);
    // A scan runs until it is stopped, as the caller expects.
    m_agent->setLowEnergyDiscoveryTimeout(0);
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                     [this](const QBluetoothDeviceInfo &info) { onDeviceSeen(info); });
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
                     [this](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields fields) {
                         // Other updates, such as changed service data, do not show that the
                         // device was heard, so they neither renew its age nor cause a report.
                         if (fields.testFlag(QBluetoothDeviceInfo::Field::RSSI))
                             onDeviceSeen(info);
                     });
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                     [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                         retryScan("scan failed: " + enumText(error) + " (" +
                                   m_agent->errorString().toStdString() + ")");
                         if (m_agent->isActive())
                             m_agent->stop();
                     });
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, this, [this] {
        // Someone ended the adapter's discovery under us; the caller still wants a scan.
        retryScan("scan ended by the adapter");
    });
}

void BluezAdapter::startAgent()
{
    ensureAgent();
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // start() gives no result to test here, so the adapter itself is asked a moment later whether
    // it is discovering.
    m_checkTimer.start(kDiscoveryCheckMs);
}

void BluezAdapter::checkDiscovering()
{
    // Asks BlueZ instead of the agent, because an agent can count as active while the adapter is
    // not discovering.
    QDBusMessage get = bluez::call(m_path, bluez::kProperties, QStringLiteral("Get"));
    get << bluez::kAdapter << QStringLiteral("Discovering");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, m_settings.busTimeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage answer = w->reply();
        // The answer may arrive after the scan was stopped, the power went or a retry was
        // scheduled; it then has no meaning for the present scan.
        if (!m_scanning || m_state != RadioState::PoweredOn || m_retryTimer.isActive())
            return;
        // Properties.Get wraps its result in a D-Bus variant, which must be opened before the
        // boolean can be read.
        if (answer.type() == QDBusMessage::ReplyMessage &&
            qvariant_cast<QDBusVariant>(answer.arguments().value(0)).variant().toBool())
            return;
        retryScan("scan failed: the adapter is not discovering" +
                  (answer.type() == QDBusMessage::ErrorMessage
                       ? " (" + bluez::errorText(QDBusError(answer)) + ")"
                       : std::string(" (BlueZ refused to start it)")));
        // The agent has to be idle by the time the retry timer fires, since that handler does not
        // start one that is still active.
        if (m_agent && m_agent->isActive())
            m_agent->stop();
    });
}

void BluezAdapter::retryScan(const std::string &why)
{
    // With no scan wanted, the message is just logged and nothing is scheduled.
    if (!m_scanning || m_state != RadioState::PoweredOn) {
        bluez::log(why);
        return;
    }
    // One failure can arrive by several ways, such as the agent's error and the discovery check.
    // The first sets the pause; the others must not double it again.
    if (m_retryTimer.isActive())
        return;
    // The pause doubles up to the limit. With a first pause of 1000 ms and a limit of 8000 ms it
    // runs 1000, 2000, 4000, 8000 and stays there. Zero means that no retry has been made since
    // the last success or new scan.
    m_retryMs =
        m_retryMs == 0 ? m_settings.scanRetryFirstMs : std::min(2 * m_retryMs, m_settings.scanRetryMaxMs);
    bluez::log(why + "; trying again in " + std::to_string(m_retryMs) + " ms");
    m_retryTimer.start(m_retryMs);
}

void BluezAdapter::startScan(const std::vector<QBluetoothUuid> &filter)
{
    // Taken over before any check, so a call during a running scan changes the filter for the
    // reports that follow.
    m_filter = filter;
    if (m_scanning) {
        // As a new scan request on macOS: what is on the air now is reported again, so a caller that was
        // not listening yet still learns of it.
        for (const auto &[id, device] : m_devices) {
            // Devices kept from an earlier scan are passed over until they are heard again in this
            // one.
            if (device.heardInScan && device.info.rssi() != 0)
                report(id, device);
        }
        return;
    }
    // The request is not remembered; the caller must repeat it after the state has changed to
    // powered on.
    if (m_state != RadioState::PoweredOn) {
        bluez::log("scan not started: the adapter is not powered on");
        return;
    }
    m_scanning = true;
    m_retryMs = 0;
    // Known devices are kept but marked as not yet heard, so that a repeated request does not
    // report them from memory.
    for (auto &[id, device] : m_devices)
        device.heardInScan = false;
    if (!m_agent || !m_agent->isActive())
        startAgent();
}

void BluezAdapter::stopScan()
{
    // Cleared before the agent is stopped, so an end or error reported during the stop is logged
    // by retryScan() and not answered with a new start.
    m_scanning = false;
    m_retryTimer.stop();
    m_checkTimer.stop();
    if (m_agent && m_agent->isActive())
        m_agent->stop();
}

void BluezAdapter::onDeviceSeen(const QBluetoothDeviceInfo &info)
{
    const std::string id = peripheralId(info.address().toString());
    Device &device = m_devices[id];
    // Replaces the whole record, so the name, services and strength kept are those of the latest
    // sighting.
    device.info = info;
    device.seenAt = m_clock();
    // BlueZ also lists devices from its cache that are not on the air now; those come with no signal
    // strength.
    if (m_scanning && info.rssi() != 0) {
        device.heardInScan = true;
        // A device on the air proves that the scan works, so the next failure starts again from
        // the shortest pause.
        m_retryMs = 0;
        report(id, device);
    }
    // Must stay last, because it can erase entries of m_devices, and the reference above points
    // into that map.
    trim();
}

void BluezAdapter::report(const std::string &id, const Device &device)
{
    // One matching service is enough, and an empty filter lets everything through. A device that
    // has not announced its services fails a filter that is set.
    if (!m_filter.empty()) {
        const QList<QBluetoothUuid> offered = device.info.serviceUuids();
        if (std::none_of(m_filter.begin(), m_filter.end(),
                         [&](const QBluetoothUuid &u) { return offered.contains(u); }))
            return;
    }
    if (m_events.heard)
        m_events.heard(id, advertisedName(device.info), device.info.rssi());
}

void BluezAdapter::trim()
{
    // Devices with random addresses come and go by the hundred: forget those not heard for a while, and the
    // oldest ones beyond the limit. Linked devices stay.
    const qint64 now = m_clock();
    // Without an inUse callback no device counts as linked, and each one may be forgotten.
    auto inUse = [this](const std::string &id) { return m_events.inUse && m_events.inUse(id); };
    // Identifiers are collected first and erased afterwards, since erasing inside the loop would
    // invalidate the iterator it stands on.
    std::vector<std::string> doomed;
    for (const auto &[id, device] : m_devices) {
        if (now - device.seenAt > m_settings.forgetAfterMs && !inUse(id))
            doomed.push_back(id);
    }
    for (const std::string &id : doomed)
        m_devices.erase(id);
    // Each round removes the unlinked device with the oldest sighting: with a limit of 100 and 102
    // entries, the two oldest go.
    while (m_devices.size() > m_settings.deviceLimit) {
        auto oldest = m_devices.end();
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
            if (!inUse(it->first) && (oldest == m_devices.end() || it->second.seenAt < oldest->second.seenAt))
                oldest = it;
        }
        // All that remain are in use, so the map may stay above the limit rather than lose a
        // linked device.
        if (oldest == m_devices.end())
            break;
        doomed.push_back(oldest->first);
        m_devices.erase(oldest);
    }
    // Told after the entries are gone, so device() already returns null for these identifiers when
    // the owner is called.
    if (m_events.forgotten) {
        for (const std::string &id : doomed)
            m_events.forgotten(id);
    }
}

// Returns null for an unknown or forgotten identifier. The pointer leads into m_devices, so it
// must not be kept past a later sighting, which can overwrite the entry or let trim() erase it.
const QBluetoothDeviceInfo *BluezAdapter::device(const std::string &peripheral) const
{
    auto it = m_devices.find(peripheral);
    return it == m_devices.end() ? nullptr : &it->second.info;
}
