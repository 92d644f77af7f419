/*
 * Drives Bluetooth LE on Linux by handing each request to one of three helpers: the adapter object
 * scans and remembers devices, one link object per peripheral carries connection and GATT work,
 * and a signal object answers strength reads. Links live in m_links, keyed by peripheral
 * identifier; an entry is made in connect and erased by the link's own finished hook. Results
 * travel back through post, which queues them on the event loop, so the delegate is not called
 * from inside a request. Without a system bus no adapter is created, and the methods that need one
 * answer as powered off, empty or not found.
 */
#include "plugin/bluez/BluezRadio.h"

#include "plugin/radio/RadioDelegate.h"
#include "plugin/bluez/BluezAdapter.h"
#include "plugin/bluez/BluezDbus.h"
#include "plugin/bluez/BluezLink.h"
#include "plugin/bluez/BluezRadioFactory.h"
#include "plugin/bluez/BluezSignal.h"

#include <QBluetoothAddress>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>

namespace
{
// 24 characters; with the twelve address digits an identifier has 36, the length of a UUID in text
// form. addressOf checks for exactly this prefix.
constexpr const char *kIdPrefix = "00000000-0000-0000-0000-";

// Counts from its first call, since the static timer starts then. Only differences between two
// readings mean anything.
qint64 steadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
} // namespace

BluezRadio::BluezRadio(QObject *parent) : BluezRadio(Options{}, parent) {}

BluezRadio::BluezRadio(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_bus(QDBusConnection::systemBus())
{
    preferBluezDbusBackend();
    // Filled in before the helpers below are made, because both are handed this clock.
    if (!m_options.clock)
        m_options.clock = steadyMs;

    // Made before the bus check, so m_signal is set even when there is no adapter.
    m_signal = new BluezSignal(m_bus, m_options.busTimeoutMs, m_options.clock, this);
    if (!m_bus.isConnected()) {
        bluez::log("no Bluetooth adapter: no system bus (" + bluez::errorText(m_bus.lastError()) + ")");
        // Queued because no delegate can be set yet during construction. A caller that sets one
        // before returning to the event loop hears this state, and the copy setDelegate queues is
        // dropped by deliverState.
        post([this](RadioDelegate &) { deliverState(RadioState::PoweredOff); });
        return;
    }

    BluezAdapter::Settings settings;
    settings.busTimeoutMs = m_options.busTimeoutMs;
    settings.scanRetryFirstMs = m_options.scanRetryFirstMs;
    settings.scanRetryMaxMs = m_options.scanRetryMaxMs;
    settings.deviceLimit = m_options.deviceLimit;
    settings.forgetAfterMs = m_options.forgetAfterMs;
    BluezAdapter::Events events;
    events.stateChanged = [this](RadioState state) {
        post([this, state](RadioDelegate &) { deliverState(state); });
    };
    events.bluezGone = [this] {
        // The identifiers are copied first because abandoning a link can run its finished hook,
        // which erases from m_links and would break a loop over the map. Each link is then looked
        // up again, as an earlier step may have removed it.
        std::vector<std::string> ids;
        for (const auto &[id, l] : m_links)
            ids.push_back(id);
        for (const std::string &id : ids) {
            if (BluezLink *l = link(id))
                l->abandon("bluetoothd stopped");
        }
    };
    events.heard = [this](const std::string &id, const std::optional<std::string> &name, int rssi) {
        // The signal object gets the reading at once, while the delegate hears of it only when the
        // event loop runs.
        m_signal->heard(id, rssi);
        post([id, name, rssi](RadioDelegate &d) { d.peripheralDiscovered(id, name, rssi); });
    };
    events.connectedAtStart = [this](const std::vector<QString> &addresses) {
        closeLeftoverLinks(addresses);
    };
    events.inUse = [this](const std::string &id) { return m_links.count(id) != 0; };
    events.forgotten = [this](const std::string &id) { m_signal->forget(id); };
    m_adapter = new BluezAdapter(m_bus, settings, m_options.clock, std::move(events), this);
}

BluezRadio::~BluezRadio()
{
    // Cleared first, so nothing that happens while links are torn down is reported.
    m_delegate = nullptr;
    // BlueZ keeps a link after its client is gone, and a unit still linked does not advertise: the next run
    // would never find it. So open links are closed now, waiting a bounded time for BlueZ to confirm.
    std::vector<QDBusPendingCall> closing;
    for (auto &[id, l] : m_links) {
        if (l && l->state() != RadioPeripheralState::Disconnected)
            closing.push_back(l->disconnectDirectly(m_options.quitWaitMs));
    }
    // All requests were sent before the first wait, so their time limits run side by side: three
    // links with a limit of 1000 ms take about 1000 ms, not 3000.
    for (QDBusPendingCall &call : closing)
        call.waitForFinished();
    // Deleted here rather than left to the QObject parent, which would delete them only after this
    // object's members are gone, while their hooks still refer to m_signal and m_links.
    for (auto &[id, l] : m_links)
        delete l.data();
    m_links.clear();
}

std::string BluezRadio::peripheralId(const QString &address)
{
    return BluezAdapter::peripheralId(address);
}

std::optional<QString> BluezRadio::addressOf(const std::string &peripheral)
{
    // The inverse of peripheralId: checks length and prefix, then cuts the digits into pairs. With
    // i at 0, 2, 4, 6, 8 and 10 this gives six pairs joined by five colons.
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
    // The null test catches digits that are not hexadecimal, which Qt parses to a null address,
    // and also the all-zero address.
    if (QBluetoothAddress(address).isNull())
        return std::nullopt;
    return address;
}

std::string BluezRadio::uuidText(const QBluetoothUuid &uuid)
{
    return bluez::uuidText(uuid);
}

QString BluezRadio::adapterPath() const
{
    return m_adapter ? m_adapter->path() : QString();
}

std::size_t BluezRadio::knownDevices() const
{
    return m_adapter ? m_adapter->deviceCount() : 0;
}

// ---- reports ----------------------------------------------------------------------------------------------

void BluezRadio::setDelegate(RadioDelegate *delegate)
{
    m_delegate = delegate;
    // Forgets what the previous delegate heard, so the new one is told the current state even if
    // it has not changed.
    m_deliveredState.reset();
    // A state not known yet (BlueZ has not answered) is reported once it is.
    const RadioState current = state();
    if (delegate && current != RadioState::Unknown)
        post([this, current](RadioDelegate &) { deliverState(current); });
}

void BluezRadio::post(std::function<void(RadioDelegate &)> report)
{
    // Outcomes reach the delegate from the event loop, in the order they happened, never inside a request.
    QMetaObject::invokeMethod(
        this,
        [this, report = std::move(report)] {
            // Checked when the report runs, not when it was queued: a delegate removed in between
            // hears nothing, and one set in between receives reports queued earlier.
            if (m_delegate)
                report(*m_delegate);
        },
        Qt::QueuedConnection);
}

void BluezRadio::deliverState(RadioState state)
{
    // Each state once: a delegate set right after construction would otherwise hear the first one twice.
    if (!m_delegate || m_deliveredState == state)
        return;
    // Recorded before the call, so that a delegate calling setDelegate from inside the callback
    // does not have its reset overwritten afterwards.
    m_deliveredState = state;
    m_delegate->radioStateChanged(state);
}

RadioState BluezRadio::state() const
{
    return m_adapter ? m_adapter->state() : RadioState::PoweredOff;
}

// ---- scanning ---------------------------------------------------------------------------------------------

void BluezRadio::startScan(const std::vector<std::string> &serviceUuids)
{
    std::vector<QBluetoothUuid> filter;
    for (const std::string &uuid : serviceUuids) {
        const QString text = QString::fromStdString(uuid);
        bool isShort = false;
        const quint16 value = text.toUShort(&isShort, 16);
        // Up to four hexadecimal digits make a 16-bit identifier, so "AE10" becomes 0xAE10. The
        // length test is needed because toUShort also accepts longer text with leading zeros; such
        // text is parsed as a full UUID.
        filter.push_back(isShort && text.size() <= 4 ? QBluetoothUuid(value)
                                                     : QBluetoothUuid(QUuid::fromString(text)));
    }
    if (!m_adapter) {
        bluez::log("scan not started: the adapter is not powered on");
        return;
    }
    m_adapter->startScan(filter);
}

void BluezRadio::stopScan()
{
    if (m_adapter)
        m_adapter->stopScan();
}

bool BluezRadio::isScanning() const
{
    return m_adapter && m_adapter->isScanning();
}

// ---- links ------------------------------------------------------------------------------------------------

BluezLink *BluezRadio::link(const std::string &peripheral) const
{
    // Null both when there is no entry and when the link object is already deleted, since the
    // QPointer clears itself. Callers need just one test.
    auto it = m_links.find(peripheral);
    return it == m_links.end() ? nullptr : it->second.data();
}

void BluezRadio::refuseConnect(const std::string &peripheral, const std::string &error)
{
    bluez::log("could not connect to " + peripheral + ": " + error);
    post([peripheral, error](RadioDelegate &d) { d.peripheralConnectFailed(peripheral, error); });
}

void BluezRadio::connect(const std::string &peripheral)
{
    if (link(peripheral))
        return; // already connecting or connected
    const std::optional<QString> address = addressOf(peripheral);
    if (!address) {
        refuseConnect(peripheral, "unknown peripheral identifier");
        return;
    }
    // This also guards the m_adapter uses below: state() answers PoweredOff when there is no
    // adapter.
    if (state() != RadioState::PoweredOn) {
        refuseConnect(peripheral, "the adapter is not powered on");
        return;
    }
    QBluetoothDeviceInfo info;
    // A remembered device brings along what the scan learned. Otherwise a nameless low-energy
    // entry is built from the address alone, so a peripheral not heard in this run can still be
    // tried.
    if (const QBluetoothDeviceInfo *known = m_adapter->device(peripheral)) {
        info = *known;
    } else {
        info = QBluetoothDeviceInfo(QBluetoothAddress(*address), QString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }
    const QString adapter = m_adapter->path();
    // writeTimeoutMs is not given, so it keeps its default of 10000 ms.
    BluezLink::Settings settings{m_options.connectTimeoutMs, m_options.busTimeoutMs};
    BluezLink::Hooks hooks;
    hooks.post = [this](std::function<void(RadioDelegate &)> report) { post(std::move(report)); };
    // The adapter path is captured by value: the signal object is told the path this link was
    // opened on, even if the adapter changes meanwhile.
    hooks.connected = [this, peripheral, adapter] { m_signal->linkUp(peripheral, adapter); };
    hooks.finished = [this, peripheral] {
        m_signal->linkDown(peripheral);
        auto it = m_links.find(peripheral);
        if (it == m_links.end())
            return;
        // The link itself calls this hook, so deleting it directly would destroy an object whose
        // code is still running. The entry is erased at once all the same, so a new connect need
        // not wait for the deletion.
        if (it->second)
            it->second->deleteLater();
        m_links.erase(it);
    };
    auto *l = new BluezLink(peripheral, info, m_bus, bluez::devicePath(adapter, *address), settings,
                            std::move(hooks), this);
    // Stored before start, so that an attempt ending immediately finds its entry to erase in the
    // finished hook.
    m_links[peripheral] = l;
    l->start();
}

void BluezRadio::cancelConnection(const std::string &peripheral)
{
    if (BluezLink *l = link(peripheral))
        l->cancel();
}

RadioPeripheralState BluezRadio::peripheralState(const std::string &peripheral) const
{
    const BluezLink *l = link(peripheral);
    return l ? l->state() : RadioPeripheralState::Disconnected;
}

std::optional<std::string> BluezRadio::peripheralName(const std::string &peripheral) const
{
    // Read from the adapter's memory of devices, not from the link, so a name can be had without a
    // connection.
    const QBluetoothDeviceInfo *info = m_adapter ? m_adapter->device(peripheral) : nullptr;
    return info ? BluezAdapter::advertisedName(*info) : std::nullopt;
}

void BluezRadio::closeLeftoverLinks(const std::vector<QString> &addresses)
{
    // Our unit is used unpaired; a connected, unpaired device nobody here asked for is most likely the link
    // an earlier run of ours left behind (a crash, a kill). While linked it does not advertise, so it would
    // never be found again: close the link and let the scan find it.
    for (const QString &address : addresses) {
        const std::string id = peripheralId(address);
        // A link made by this object is not a leftover and must stay open.
        if (link(id))
            continue;
        bluez::log(id +
                   " is still connected, left by an earlier run; disconnecting it so that it can be found");
        // The reply is awaited without blocking, and a failure is only logged; the call is not
        // repeated here.
        auto *watcher = new QDBusPendingCallWatcher(
            m_bus.asyncCall(bluez::call(bluez::devicePath(m_adapter->path(), address), bluez::kDevice,
                                        QStringLiteral("Disconnect")),
                            m_options.busTimeoutMs),
            this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [id](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            if (w->isError())
                bluez::log("could not disconnect " + id + ": " + bluez::errorText(w->error()));
        });
    }
}

// ---- GATT -------------------------------------------------------------------------------------------------

void BluezRadio::discoverServices(const std::string &peripheral)
{
    if (BluezLink *l = link(peripheral)) {
        l->discoverServices();
        return;
    }
    // With no link the request is still answered, through the queue, so a caller waiting for the
    // outcome is not left hanging.
    post([peripheral](RadioDelegate &d) { d.servicesDiscovered(peripheral, std::string("not connected")); });
}

std::vector<RadioService> BluezRadio::services(const std::string &peripheral) const
{
    const BluezLink *l = link(peripheral);
    return l ? l->services() : std::vector<RadioService>{};
}

void BluezRadio::discoverCharacteristics(const std::string &peripheral, const std::string &service)
{
    if (BluezLink *l = link(peripheral)) {
        l->discoverCharacteristics(service);
        return;
    }
    post([peripheral, service](RadioDelegate &d) {
        d.characteristicsDiscovered(peripheral, service, std::string("not connected"));
    });
}

void BluezRadio::setNotify(const std::string &peripheral, const std::string &service,
                           const std::string &characteristic, bool enabled)
{
    if (BluezLink *l = link(peripheral)) {
        l->setNotify(service, characteristic, enabled);
        return;
    }
    bluez::log("notifications of " + characteristic + " of " + peripheral + " not changed: not connected");
    // Captures copies, because the referenced arguments may be gone by the time the queued report
    // runs.
    post([=](RadioDelegate &d) {
        d.valueUpdated(peripheral, service, characteristic, std::nullopt,
                       std::string("notifications not changed: not connected"));
    });
}

void BluezRadio::writeWithResponse(const std::string &peripheral, const std::string &service,
                                   const std::string &characteristic, const RadioBytes &value)
{
    BluezLink *l = link(peripheral);
    if (!l || !l->serviceReady(service)) {
        // Between a lost link and the next one being ready. Reporting a failure would make the caller cancel
        // the new link; the macOS framework drops such writes, and so do we, saying so once.
        if (m_dropLogged.insert(peripheral).second)
            bluez::log("writes to " + characteristic + " of " + peripheral +
                       " dropped until the link is ready again");
        return;
    }
    m_dropLogged.erase(peripheral);
    l->write(service, characteristic, value);
}

void BluezRadio::readRssi(const std::string &peripheral)
{
    // Needs no link of ours, only a valid identifier and an adapter path to build the device's
    // object path from. On failure the 0 is a filler; the error text is what counts.
    const std::optional<QString> address = addressOf(peripheral);
    if (!address || adapterPath().isEmpty()) {
        post(
            [peripheral](RadioDelegate &d) { d.rssiRead(peripheral, 0, std::string("unknown peripheral")); });
        return;
    }
    m_signal->read(
        peripheral, bluez::devicePath(adapterPath(), *address),
        [this, peripheral](int rssi, const RadioError &error) {
            post([peripheral, rssi, error](RadioDelegate &d) { d.rssiRead(peripheral, rssi, error); });
        });
}
