#include "plugin/bluez/BluezRadio.h"

#include "plugin/ble/RadioDelegate.h"
#include "plugin/bluez/BluezRadioFactory.h"
#include "plugin/host/SystemLog.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMetaEnum>

#include <algorithm>

namespace
{
const QString kBluez = QStringLiteral("org.bluez");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
constexpr const char *kIdPrefix = "00000000-0000-0000-0000-";

template <typename Enum> std::string enumText(Enum value)
{
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value));
    return key ? key : std::to_string(static_cast<int>(value));
}

void log(const std::string &line)
{
    SystemLog::write("BlueZ: " + line);
}

std::string errorText(const QDBusError &error)
{
    return (error.name() + QStringLiteral(": ") + error.message()).toStdString();
}

// Qt gives BlueZ's Alias as the name, which for a device that advertised none is its address with dashes.
std::optional<std::string> advertisedName(const QBluetoothDeviceInfo &info)
{
    const QString alias = info.name();
    const QString fallback = info.address().toString().replace(QLatin1Char(':'), QLatin1Char('-'));
    if (alias.isEmpty() || alias.compare(fallback, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return alias.toStdString();
}

// Reads an a{sa{sv}} (interfaces and their properties) by hand. Declaring our own meta-types for these maps
// would rename the types Qt Bluetooth registers for the very same C++ types, and its signal subscriptions
// (InterfacesAdded among them) would then silently never match.
std::map<QString, QVariantMap> readInterfaces(const QDBusArgument &argument)
{
    std::map<QString, QVariantMap> interfaces;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QVariantMap properties;
        argument.beginMapEntry();
        argument >> name >> properties;
        argument.endMapEntry();
        interfaces.emplace(name, properties);
    }
    argument.endMap();
    return interfaces;
}

// The same for a{oa{sa{sv}}}, ordered by object path.
std::map<QString, std::map<QString, QVariantMap>> readManagedObjects(const QDBusArgument &argument)
{
    std::map<QString, std::map<QString, QVariantMap>> objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        objects.emplace(path.path(), readInterfaces(argument));
        argument.endMapEntry();
    }
    argument.endMap();
    return objects;
}
} // namespace

BluezRadio::BluezRadio(QObject *parent) : BluezRadio(Options{}, parent) {}

BluezRadio::BluezRadio(Options options, QObject *parent)
    : QObject(parent), m_options(options), m_bus(QDBusConnection::systemBus())
{
    preferBluezDbusBackend();

    if (!m_bus.isConnected()) {
        log("no system bus (" + errorText(m_bus.lastError()) + "); Bluetooth is unavailable");
        m_absenceLogged = true;
        m_state = RadioState::PoweredOff;
        return;
    }

    // bluetoothd restarting, an adapter plugged in or removed, power switched: all change what we report.
    m_bluezWatcher = new QDBusServiceWatcher(
        kBluez, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    QObject::connect(m_bluezWatcher, &QDBusServiceWatcher::serviceRegistered, this,
                     [this] { refreshAdapter(); });
    QObject::connect(m_bluezWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        refreshAdapter();
        // Nobody will tell Qt that the links went with bluetoothd.
        std::vector<std::string> ids;
        for (const auto &[id, l] : m_links)
            ids.push_back(id);
        for (const std::string &id : ids) {
            if (!m_links.at(id).connected) {
                failConnect(id, "bluetoothd stopped");
                continue;
            }
            m_links.at(id).lastError = "bluetoothd stopped";
            linkDown(id);
        }
    });
    m_bus.connect(kBluez, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                  SLOT(onInterfacesChanged(QDBusMessage)));
    m_bus.connect(kBluez, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(onInterfacesChanged(QDBusMessage)));

    refreshAdapter();
}

BluezRadio::~BluezRadio()
{
    m_delegate = nullptr;
    if (m_agent)
        m_agent->stop();
    for (auto &[id, l] : m_links)
        dispose(l);
    m_links.clear();
    stopKeepAlive();
    if (!m_keepAliveName.isEmpty())
        QDBusConnection::disconnectFromBus(m_keepAliveName);
}

std::string BluezRadio::peripheralId(const QString &address)
{
    QString hex = address;
    hex.remove(QLatin1Char(':'));
    return kIdPrefix + hex.toUpper().toStdString();
}

std::optional<QString> BluezRadio::addressOf(const std::string &peripheral)
{
    const std::string prefix = kIdPrefix;
    if (peripheral.size() != prefix.size() + 12 || peripheral.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const QString hex = QString::fromStdString(peripheral.substr(prefix.size()));
    QString address;
    for (int i = 0; i < 12; i += 2) {
        if (!address.isEmpty())
            address += QLatin1Char(':');
        address += hex.mid(i, 2);
    }
    if (QBluetoothAddress(address).isNull())
        return std::nullopt;
    return address;
}

std::string BluezRadio::uuidText(const QBluetoothUuid &uuid)
{
    bool shortForm = false;
    const quint16 value = uuid.toUInt16(&shortForm);
    if (shortForm)
        return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper().toStdString();
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// ---- adapter ----------------------------------------------------------------------------------------------

void BluezRadio::refreshAdapter()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kBluez, QStringLiteral("/"), kObjectManager,
                                                       QStringLiteral("GetManagedObjects"));
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, m_options.busTimeoutMs);
    QString adapter;
    bool powered = false;
    std::string why;
    if (answer.type() == QDBusMessage::ErrorMessage) {
        why = "BlueZ does not answer on the system bus (" + errorText(QDBusError(answer)) + ")";
    } else if (answer.signature() != QLatin1String("a{oa{sa{sv}}}")) {
        why = "BlueZ answered the object list with signature " + answer.signature().toStdString();
    } else {
        const auto objects = readManagedObjects(answer.arguments().value(0).value<QDBusArgument>());
        for (const auto &[objectPath, interfaces] : objects) {
            if (auto it = interfaces.find(kAdapter); it != interfaces.end()) {
                adapter = objectPath; // the map is ordered: hci0 before hci1
                powered = it->second.value(QStringLiteral("Powered")).toBool();
                break;
            }
        }
        if (adapter.isEmpty())
            why = "BlueZ reports no Bluetooth adapter";
    }
    // Only the adapter's own changes: the devices' signal strengths and values are Qt's business.
    if (adapter != m_watchedAdapterPath) {
        if (!m_watchedAdapterPath.isEmpty())
            m_bus.disconnect(kBluez, m_watchedAdapterPath, kProperties, QStringLiteral("PropertiesChanged"),
                             this, SLOT(onPropertiesChanged(QDBusMessage)));
        if (!adapter.isEmpty())
            m_bus.connect(kBluez, adapter, kProperties, QStringLiteral("PropertiesChanged"), this,
                          SLOT(onPropertiesChanged(QDBusMessage)));
        m_watchedAdapterPath = adapter;
    }
    if (adapter.isEmpty()) {
        if (!m_absenceLogged)
            log("no Bluetooth adapter: " + why);
        m_absenceLogged = true;
        m_adapterPath.clear();
        setState(RadioState::PoweredOff);
        return;
    }
    if (adapter != m_adapterPath)
        log("using adapter " + adapter.toStdString() + (powered ? " (powered on)" : " (powered off)"));
    m_absenceLogged = false;
    m_adapterPath = adapter;
    setState(powered ? RadioState::PoweredOn : RadioState::PoweredOff);
}

void BluezRadio::onInterfacesChanged(const QDBusMessage &message)
{
    if (!message.signature().startsWith(QLatin1Char('o')))
        return;
    const QString objectPath = qvariant_cast<QDBusObjectPath>(message.arguments().value(0)).path();
    if (message.member() == QLatin1String("InterfacesRemoved")) {
        if (objectPath == m_adapterPath)
            refreshAdapter();
        return;
    }
    if (message.signature() != QLatin1String("oa{sa{sv}}"))
        return;
    const auto interfaces = readInterfaces(message.arguments().value(1).value<QDBusArgument>());
    if (interfaces.count(kAdapter) && m_adapterPath.isEmpty())
        refreshAdapter();
}

void BluezRadio::onPropertiesChanged(const QDBusMessage &message)
{
    if (message.path() != m_adapterPath || message.arguments().value(0).toString() != kAdapter)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().value(1));
    if (changed.contains(QStringLiteral("Powered")))
        setState(changed.value(QStringLiteral("Powered")).toBool() ? RadioState::PoweredOn
                                                                   : RadioState::PoweredOff);
}

void BluezRadio::setState(RadioState state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (state != RadioState::PoweredOn) {
        // Discovery ended with the power; links go down by themselves and are reported as they do.
        m_scanning = false;
        if (m_agent && m_agent->isActive())
            m_agent->stop();
    }
    post([state](RadioDelegate &d) { d.radioStateChanged(state); });
}

void BluezRadio::setDelegate(RadioDelegate *delegate)
{
    m_delegate = delegate;
    if (delegate)
        post([this](RadioDelegate &d) { d.radioStateChanged(m_state); });
}

void BluezRadio::post(std::function<void(RadioDelegate &)> report)
{
    // Outcomes reach the delegate from the event loop, in the order they happened, never inside a request.
    QMetaObject::invokeMethod(
        this,
        [this, report = std::move(report)] {
            if (m_delegate)
                report(*m_delegate);
        },
        Qt::QueuedConnection);
}

// ---- scanning ---------------------------------------------------------------------------------------------

void BluezRadio::ensureAgent()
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
                         if (fields.testFlag(QBluetoothDeviceInfo::Field::RSSI))
                             onDeviceSeen(info);
                     });
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                     [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                         log("scan failed: " + enumText(error) + " (" + m_agent->errorString().toStdString() +
                             ")");
                         m_scanning = false;
                     });
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, this, [this] {
        if (!m_scanning || m_state != RadioState::PoweredOn)
            return;
        // Someone ended the adapter's discovery under us; the caller still wants a scan.
        log("scan ended by the adapter; starting it again");
        QTimer::singleShot(200, this, [this] {
            if (m_scanning && m_state == RadioState::PoweredOn && !m_agent->isActive())
                startAgent();
        });
    });
}

void BluezRadio::startAgent()
{
    ensureAgent();
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void BluezRadio::startScan(const std::vector<std::string> &serviceUuids)
{
    m_scanFilter.clear();
    for (const std::string &uuid : serviceUuids) {
        const QString text = QString::fromStdString(uuid);
        bool isShort = false;
        const quint16 value = text.toUShort(&isShort, 16);
        m_scanFilter.push_back(isShort && text.size() <= 4 ? QBluetoothUuid(value)
                                                           : QBluetoothUuid(QUuid::fromString(text)));
    }
    if (m_scanning)
        return;
    if (m_state != RadioState::PoweredOn) {
        log("scan not started: the adapter is not powered on");
        return;
    }
    m_scanning = true;
    if (!m_agent || !m_agent->isActive())
        startAgent();
}

void BluezRadio::stopScan()
{
    m_scanning = false;
    if (m_agent && m_agent->isActive())
        m_agent->stop();
}

void BluezRadio::onDeviceSeen(const QBluetoothDeviceInfo &info)
{
    const std::string id = peripheralId(info.address().toString());
    m_devices[id] = info;
    // BlueZ also lists devices from its cache that are not on the air now; those come with no signal
    // strength.
    if (!m_scanning || info.rssi() == 0)
        return;
    if (!m_scanFilter.empty()) {
        const QList<QBluetoothUuid> offered = info.serviceUuids();
        if (std::none_of(m_scanFilter.begin(), m_scanFilter.end(),
                         [&](const QBluetoothUuid &u) { return offered.contains(u); }))
            return;
    }
    const std::optional<std::string> name = advertisedName(info);
    const int rssi = info.rssi();
    post([id, name, rssi](RadioDelegate &d) { d.peripheralDiscovered(id, name, rssi); });
}

// ---- links ------------------------------------------------------------------------------------------------

BluezRadio::Link *BluezRadio::link(const std::string &peripheral)
{
    auto it = m_links.find(peripheral);
    return it == m_links.end() ? nullptr : &it->second;
}

const BluezRadio::Link *BluezRadio::link(const std::string &peripheral) const
{
    auto it = m_links.find(peripheral);
    return it == m_links.end() ? nullptr : &it->second;
}

void BluezRadio::connect(const std::string &peripheral)
{
    if (m_links.count(peripheral))
        return; // already connecting or connected
    const std::optional<QString> address = addressOf(peripheral);
    if (!address) {
        failConnect(peripheral, "unknown peripheral identifier");
        return;
    }
    if (m_state != RadioState::PoweredOn) {
        failConnect(peripheral, "the adapter is not powered on");
        return;
    }
    QBluetoothDeviceInfo info;
    if (auto it = m_devices.find(peripheral); it != m_devices.end()) {
        info = it->second;
    } else {
        info = QBluetoothDeviceInfo(QBluetoothAddress(*address), QString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }

    Link &l = m_links[peripheral];
    l.controller = QLowEnergyController::createCentral(info, this);
    watchController(peripheral, l.controller);
    l.connectTimer = new QTimer(this);
    l.connectTimer->setSingleShot(true);
    QObject::connect(l.connectTimer, &QTimer::timeout, this, [this, peripheral] {
        log("connection to " + peripheral + " timed out after " + std::to_string(m_options.connectTimeoutMs) +
            " ms; cancelling it");
        failConnect(peripheral, "connection timed out");
    });
    l.connectTimer->start(m_options.connectTimeoutMs);
    l.controller->connectToDevice();
}

void BluezRadio::watchController(const std::string &peripheral, QLowEnergyController *controller)
{
    QObject::connect(controller, &QLowEnergyController::connected, this,
                     [this, peripheral] { onConnected(peripheral); });
    QObject::connect(controller, &QLowEnergyController::errorOccurred, this,
                     [this, peripheral, controller](QLowEnergyController::Error error) {
                         onControllerError(peripheral, QString::fromStdString(enumText(error)) +
                                                           QStringLiteral(" (") + controller->errorString() +
                                                           QStringLiteral(")"));
                     });
    QObject::connect(controller, &QLowEnergyController::disconnected, this,
                     [this, peripheral] { linkDown(peripheral); });
    QObject::connect(controller, &QLowEnergyController::serviceDiscovered, this,
                     [this, peripheral](const QBluetoothUuid &uuid) {
                         if (Link *l = link(peripheral))
                             l->serviceOrder.push_back(uuid);
                     });
    QObject::connect(controller, &QLowEnergyController::discoveryFinished, this, [this, peripheral] {
        Link *l = link(peripheral);
        if (!l || !l->servicesPending)
            return;
        l->servicesPending = false;
        post([peripheral](RadioDelegate &d) { d.servicesDiscovered(peripheral, std::nullopt); });
    });
}

void BluezRadio::onConnected(const std::string &peripheral)
{
    Link *l = link(peripheral);
    if (!l || l->connected)
        return;
    stopTimer(*l);
    l->connected = true;
    startKeepAlive();
    post([peripheral](RadioDelegate &d) { d.peripheralConnected(peripheral); });
}

void BluezRadio::onControllerError(const std::string &peripheral, const QString &error)
{
    Link *l = link(peripheral);
    if (!l)
        return;
    const std::string text = error.toStdString();
    if (!l->connected) {
        log("connection to " + peripheral + " failed: " + text);
        failConnect(peripheral, text);
        return;
    }
    log("link to " + peripheral + ": " + text);
    l->lastError = text;
    if (l->servicesPending) {
        l->servicesPending = false;
        post([peripheral, text](RadioDelegate &d) { d.servicesDiscovered(peripheral, text); });
    }
    // A controller that gave up on the link says so with disconnected(); one that did not keeps the link.
    if (l->controller && l->controller->state() == QLowEnergyController::UnconnectedState)
        linkDown(peripheral);
}

void BluezRadio::failConnect(const std::string &peripheral, const std::string &error)
{
    if (Link *l = link(peripheral)) {
        dispose(*l);
        m_links.erase(peripheral);
    }
    if (error != "connection timed out")
        log("could not connect to " + peripheral + ": " + error);
    post([peripheral, error](RadioDelegate &d) { d.peripheralConnectFailed(peripheral, error); });
}

void BluezRadio::linkDown(const std::string &peripheral)
{
    Link *l = link(peripheral);
    if (!l)
        return;
    const RadioError error = l->lastError;
    const bool expected = l->closing;
    dispose(*l);
    m_links.erase(peripheral);
    if (!expected)
        log("link to " + peripheral + " lost" + (error ? ": " + *error : std::string()));
    if (std::none_of(m_links.begin(), m_links.end(),
                     [](const auto &entry) { return entry.second.connected; }))
        stopKeepAlive();
    post([peripheral, error](RadioDelegate &d) { d.peripheralDisconnected(peripheral, error); });
}

void BluezRadio::stopTimer(Link &l)
{
    if (!l.connectTimer)
        return;
    l.connectTimer->stop();
    l.connectTimer->deleteLater();
    l.connectTimer = nullptr;
}

void BluezRadio::dispose(Link &l)
{
    stopTimer(l);
    if (!l.controller)
        return;
    QLowEnergyController *controller = l.controller;
    QObject::disconnect(controller, nullptr, this, nullptr);
    for (auto &[uuid, s] : l.services) {
        if (s.service)
            QObject::disconnect(s.service, nullptr, this, nullptr);
    }
    // Leaving a pending or open link in BlueZ would keep the unit busy for the next attempt.
    if (controller->state() != QLowEnergyController::UnconnectedState &&
        controller->state() != QLowEnergyController::ClosingState)
        controller->disconnectFromDevice();
    controller->deleteLater();
    l.controller = nullptr;
}

void BluezRadio::cancelConnection(const std::string &peripheral)
{
    Link *l = link(peripheral);
    if (!l)
        return;
    if (!l->connected) {
        // Qt says nothing when a pending attempt is dropped, so the end is reported here.
        dispose(*l);
        m_links.erase(peripheral);
        post([peripheral](RadioDelegate &d) { d.peripheralDisconnected(peripheral, std::nullopt); });
        return;
    }
    if (l->closing)
        return;
    l->closing = true;
    l->controller->disconnectFromDevice();
}

RadioPeripheralState BluezRadio::peripheralState(const std::string &peripheral) const
{
    const Link *l = link(peripheral);
    if (!l)
        return RadioPeripheralState::Disconnected;
    if (l->closing)
        return RadioPeripheralState::Disconnecting;
    return l->connected ? RadioPeripheralState::Connected : RadioPeripheralState::Connecting;
}

std::optional<std::string> BluezRadio::peripheralName(const std::string &peripheral) const
{
    auto it = m_devices.find(peripheral);
    if (it == m_devices.end())
        return std::nullopt;
    return advertisedName(it->second);
}

// ---- GATT -------------------------------------------------------------------------------------------------

void BluezRadio::discoverServices(const std::string &peripheral)
{
    Link *l = link(peripheral);
    if (!l || !l->connected || !l->controller) {
        post([peripheral](RadioDelegate &d) {
            d.servicesDiscovered(peripheral, std::string("not connected"));
        });
        return;
    }
    if (l->controller->state() == QLowEnergyController::DiscoveredState) {
        post([peripheral](RadioDelegate &d) { d.servicesDiscovered(peripheral, std::nullopt); });
        return;
    }
    if (l->servicesPending)
        return;
    l->servicesPending = true;
    l->serviceOrder.clear();
    l->controller->discoverServices();
}

std::vector<RadioService> BluezRadio::services(const std::string &peripheral) const
{
    std::vector<RadioService> result;
    const Link *l = link(peripheral);
    if (!l)
        return result;
    for (const QBluetoothUuid &uuid : l->serviceOrder) {
        RadioService service;
        service.uuid = uuidText(uuid);
        auto it = l->services.find(service.uuid);
        if (it != l->services.end() && it->second.service &&
            it->second.service->state() == QLowEnergyService::RemoteServiceDiscovered) {
            for (const QLowEnergyCharacteristic &ch : it->second.service->characteristics())
                service.characteristics.push_back(
                    {uuidText(ch.uuid()), static_cast<unsigned>(ch.properties()) & 0xffu});
        }
        result.push_back(std::move(service));
    }
    return result;
}

std::optional<QBluetoothUuid> BluezRadio::findService(const Link &l, const std::string &service) const
{
    const QString wanted = QString::fromStdString(service);
    for (const QBluetoothUuid &uuid : l.serviceOrder) {
        if (QString::fromStdString(uuidText(uuid)).compare(wanted, Qt::CaseInsensitive) == 0)
            return uuid;
    }
    return std::nullopt;
}

BluezRadio::ServiceLink *BluezRadio::serviceLink(const std::string &peripheral, const std::string &service)
{
    Link *l = link(peripheral);
    if (!l)
        return nullptr;
    const std::optional<QBluetoothUuid> uuid = findService(*l, service);
    if (!uuid)
        return nullptr;
    auto it = l->services.find(uuidText(*uuid));
    return it == l->services.end() || !it->second.service ? nullptr : &it->second;
}

void BluezRadio::discoverCharacteristics(const std::string &peripheral, const std::string &service)
{
    Link *l = link(peripheral);
    const std::optional<QBluetoothUuid> uuid = l && l->connected ? findService(*l, service) : std::nullopt;
    if (!uuid || !l->controller) {
        const std::string error = l && l->connected ? "unknown service" : "not connected";
        post([peripheral, service, error](RadioDelegate &d) {
            d.characteristicsDiscovered(peripheral, service, error);
        });
        return;
    }
    ServiceLink &s = l->services[uuidText(*uuid)];
    if (!s.service) {
        s.service = l->controller->createServiceObject(*uuid, l->controller);
        if (!s.service) {
            post([peripheral, service](RadioDelegate &d) {
                d.characteristicsDiscovered(peripheral, service, std::string("service not offered"));
            });
            return;
        }
        watchService(peripheral, service, s.service);
    }
    if (s.service->state() == QLowEnergyService::RemoteServiceDiscovered) {
        post([peripheral, service](RadioDelegate &d) {
            d.characteristicsDiscovered(peripheral, service, std::nullopt);
        });
        return;
    }
    if (s.detailsPending)
        return;
    s.detailsPending = true;
    // Values are not read up front: the unit's characteristics carry nothing worth reading.
    s.service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
}

void BluezRadio::watchService(const std::string &peripheral, const std::string &service,
                              QLowEnergyService *object)
{
    QObject::connect(object, &QLowEnergyService::stateChanged, this,
                     [this, peripheral, service](QLowEnergyService::ServiceState state) {
                         ServiceLink *s = serviceLink(peripheral, service);
                         if (!s || !s->detailsPending || state != QLowEnergyService::RemoteServiceDiscovered)
                             return;
                         s->detailsPending = false;
                         post([peripheral, service](RadioDelegate &d) {
                             d.characteristicsDiscovered(peripheral, service, std::nullopt);
                         });
                     });
    QObject::connect(
        object, &QLowEnergyService::characteristicChanged, this,
        [this, peripheral, service](const QLowEnergyCharacteristic &ch, const QByteArray &value) {
            const std::string characteristic = uuidText(ch.uuid());
            const RadioBytes bytes(value.begin(), value.end());
            post([=](RadioDelegate &d) {
                d.valueUpdated(peripheral, service, characteristic, bytes, std::nullopt);
            });
        });
    QObject::connect(object, &QLowEnergyService::characteristicWritten, this,
                     [this, peripheral, service](const QLowEnergyCharacteristic &ch, const QByteArray &) {
                         ServiceLink *s = serviceLink(peripheral, service);
                         std::string characteristic = uuidText(ch.uuid());
                         if (s && !s->pendingWrites.empty())
                             s->pendingWrites.pop_front();
                         post([=](RadioDelegate &d) {
                             d.valueWritten(peripheral, service, characteristic, std::nullopt);
                         });
                     });
    QObject::connect(object, &QLowEnergyService::descriptorWritten, this,
                     [this, peripheral, service](const QLowEnergyDescriptor &, const QByteArray &) {
                         if (ServiceLink *s = serviceLink(peripheral, service);
                             s && !s->pendingNotify.empty())
                             s->pendingNotify.pop_front();
                     });
    QObject::connect(
        object, &QLowEnergyService::errorOccurred, this,
        [this, peripheral, service](QLowEnergyService::ServiceError error) {
            ServiceLink *s = serviceLink(peripheral, service);
            const std::string text = enumText(error);
            // Qt serves one request at a time, so a failure belongs to the oldest one of its kind.
            if (error == QLowEnergyService::CharacteristicWriteError && s && !s->pendingWrites.empty()) {
                const std::string characteristic = s->pendingWrites.front();
                s->pendingWrites.pop_front();
                log("write to " + characteristic + " of " + peripheral + " failed: " + text);
                post([=](RadioDelegate &d) {
                    d.valueWritten(peripheral, service, characteristic, "write failed: " + text);
                });
            } else if (error == QLowEnergyService::DescriptorWriteError && s && !s->pendingNotify.empty()) {
                const std::string characteristic = s->pendingNotify.front();
                s->pendingNotify.pop_front();
                log("notifications of " + characteristic + " of " + peripheral + " not changed: " + text);
                post([=](RadioDelegate &d) {
                    d.valueUpdated(peripheral, service, characteristic, std::nullopt,
                                   "notifications not changed: " + text);
                });
            } else if (s && s->detailsPending) {
                s->detailsPending = false;
                log("characteristics of " + service + " of " + peripheral + " not found: " + text);
                post([=](RadioDelegate &d) { d.characteristicsDiscovered(peripheral, service, text); });
            } else {
                log("service " + service + " of " + peripheral + ": " + text);
            }
        });
}

void BluezRadio::setNotify(const std::string &peripheral, const std::string &service,
                           const std::string &characteristic, bool enabled)
{
    ServiceLink *s = serviceLink(peripheral, service);
    std::string error;
    QLowEnergyDescriptor descriptor;
    QLowEnergyCharacteristic ch;
    if (!s || s->service->state() != QLowEnergyService::RemoteServiceDiscovered) {
        error = "service not discovered";
    } else {
        for (const QLowEnergyCharacteristic &c : s->service->characteristics()) {
            if (QString::fromStdString(uuidText(c.uuid()))
                    .compare(QString::fromStdString(characteristic), Qt::CaseInsensitive) == 0)
                ch = c;
        }
        if (!ch.isValid())
            error = "unknown characteristic";
        else
            descriptor = ch.clientCharacteristicConfiguration();
        if (ch.isValid() && !descriptor.isValid())
            error = "no client characteristic configuration descriptor";
    }
    if (!error.empty()) {
        log("notifications of " + characteristic + " of " + peripheral + " not changed: " + error);
        post([=](RadioDelegate &d) {
            d.valueUpdated(peripheral, service, characteristic, std::nullopt,
                           "notifications not changed: " + error);
        });
        return;
    }
    QByteArray value = QLowEnergyCharacteristic::CCCDDisable;
    if (enabled)
        value = ch.properties().testFlag(QLowEnergyCharacteristic::Notify)
                    ? QLowEnergyCharacteristic::CCCDEnableNotification
                    : QLowEnergyCharacteristic::CCCDEnableIndication;
    s->pendingNotify.push_back(characteristic);
    s->service->writeDescriptor(descriptor, value);
}

void BluezRadio::writeWithResponse(const std::string &peripheral, const std::string &service,
                                   const std::string &characteristic, const RadioBytes &value)
{
    ServiceLink *s = serviceLink(peripheral, service);
    QLowEnergyCharacteristic target;
    if (s && s->service->state() == QLowEnergyService::RemoteServiceDiscovered) {
        for (const QLowEnergyCharacteristic &c : s->service->characteristics()) {
            if (QString::fromStdString(uuidText(c.uuid()))
                    .compare(QString::fromStdString(characteristic), Qt::CaseInsensitive) == 0)
                target = c;
        }
    }
    if (!target.isValid()) {
        const std::string error = s ? "unknown characteristic" : "not connected";
        log("write to " + characteristic + " of " + peripheral + " failed: " + error);
        post([=](RadioDelegate &d) {
            d.valueWritten(peripheral, service, characteristic, "write failed: " + error);
        });
        return;
    }
    s->pendingWrites.push_back(characteristic);
    s->service->writeCharacteristic(
        target,
        QByteArray(reinterpret_cast<const char *>(value.data()), static_cast<qsizetype>(value.size())),
        QLowEnergyService::WriteWithResponse);
}

void BluezRadio::readRssi(const std::string &peripheral)
{
    const std::optional<QString> address = addressOf(peripheral);
    if (!address || m_adapterPath.isEmpty()) {
        post(
            [peripheral](RadioDelegate &d) { d.rssiRead(peripheral, 0, std::string("unknown peripheral")); });
        return;
    }
    // BlueZ names device objects after the address; Qt Bluetooth has no signal-strength read on Linux.
    const QString devicePath = m_adapterPath + QStringLiteral("/dev_") + QString(*address).replace(':', '_');
    QDBusMessage call =
        QDBusMessage::createMethodCall(kBluez, devicePath, kProperties, QStringLiteral("Get"));
    call << kDevice << QStringLiteral("RSSI");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_options.busTimeoutMs), this);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, peripheral](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            if (reply.isError()) {
                const std::string error = errorText(reply.error());
                log("signal strength of " + peripheral + " not read: " + error);
                post([peripheral, error](RadioDelegate &d) { d.rssiRead(peripheral, 0, error); });
                return;
            }
            const int rssi = reply.value().variant().toInt();
            post([peripheral, rssi](RadioDelegate &d) { d.rssiRead(peripheral, rssi, std::nullopt); });
        });
}

// ---- keeping RSSI fresh -----------------------------------------------------------------------------------

void BluezRadio::startKeepAlive()
{
    if (m_keepAliveActive || m_adapterPath.isEmpty())
        return;
    // A connection of its own: BlueZ counts discovery sessions per client, so this one neither ends nor is
    // ended by the scans Qt runs on the shared connection.
    if (m_keepAliveName.isEmpty()) {
        m_keepAliveName =
            QStringLiteral("zelvora-bluez-keepalive-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_keepAliveName);
    }
    QDBusConnection bus(m_keepAliveName);
    QDBusMessage filter =
        QDBusMessage::createMethodCall(kBluez, m_adapterPath, kAdapter, QStringLiteral("SetDiscoveryFilter"));
    filter << QVariantMap{{QStringLiteral("Transport"), QStringLiteral("le")},
                          {QStringLiteral("DuplicateData"), true}};
    bus.asyncCall(filter, m_options.busTimeoutMs);
    QDBusMessage start =
        QDBusMessage::createMethodCall(kBluez, m_adapterPath, kAdapter, QStringLiteral("StartDiscovery"));
    m_keepAliveActive = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(start, m_options.busTimeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError() && w->error().name() != QLatin1String("org.bluez.Error.InProgress"))
            log("signal strength will not refresh while connected: " + errorText(w->error()));
    });
}

void BluezRadio::stopKeepAlive()
{
    if (!m_keepAliveActive)
        return;
    m_keepAliveActive = false;
    // Waited for, so that a scan started right after finds the adapter's discovery state settled.
    QDBusMessage stop =
        QDBusMessage::createMethodCall(kBluez, m_adapterPath, kAdapter, QStringLiteral("StopDiscovery"));
    const QDBusMessage answer =
        QDBusConnection(m_keepAliveName).call(stop, QDBus::Block, m_options.busTimeoutMs);
    // After a power cut BlueZ has already ended the session; nothing is lost then.
    if (answer.type() == QDBusMessage::ErrorMessage && m_state == RadioState::PoweredOn &&
        answer.errorName() != QLatin1String("org.bluez.Error.Failed"))
        log("discovery session not ended: " + errorText(QDBusError(answer)));
}
