/*
 * Runs one Bluetooth LE link as the delegate of a Radio: scan results fill aPeArray and aRssiMap,
 * a connection stops the scan and asks for services, and those lead to characteristics. Finding
 * the write characteristic sets pe and writeCh, which sendPacket() needs before it sends anything.
 * A lost link clears them, tells the owner and scans again, which empties both lists. Errors
 * during discovery, notification or writing do not clean up on the spot: they cancel the
 * connection and leave the rest to peripheralDisconnected().
 */
#include "plugin/ble/BleHelper.h"

#include "plugin/host/SystemLog.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>

namespace
{

// What the log shows where a name or an error is missing.
constexpr const char *kNone = "nil";

// Lets characteristicsDiscovered() match "AE10" against the lower-case constants. The unsigned
// char parameter matters: std::tolower() is undefined for a negative char, which a byte above 0x7f
// can be.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A RadioError is empty when nothing went wrong; the log then shows the marker, so the caller need
// not test it first.
std::string errorText(const RadioError &error)
{
    return error ? *error : std::string(kNone);
}

// The switch has no default, so a compiler can warn when an enumerator is added; the return after
// it serves values outside the enumeration.
const char *stateText(RadioState state)
{
    switch (state) {
    case RadioState::Unknown:
        return "unknown";
    case RadioState::Resetting:
        return "resetting";
    case RadioState::Unsupported:
        return "unsupported";
    case RadioState::Unauthorized:
        return "unauthorized";
    case RadioState::PoweredOff:
        return "poweredOff";
    case RadioState::PoweredOn:
        return "poweredOn";
    }
    return "unknown";
}

const char *stateText(RadioPeripheralState state)
{
    switch (state) {
    case RadioPeripheralState::Disconnected:
        return "disconnected";
    case RadioPeripheralState::Connecting:
        return "connecting";
    case RadioPeripheralState::Connected:
        return "connected";
    case RadioPeripheralState::Disconnecting:
        return "disconnecting";
    }
    return "disconnected";
}

// Takes the lowest four bits first and puts each digit in front of the earlier ones: 0x1c yields
// "c", then "1c", then "0x1c". The do-while runs once even for zero, which gives "0x0".
std::string hexProperties(unsigned properties)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[properties & 0xfu]);
        properties >>= 4;
    } while (properties != 0);
    return "0x" + text;
}

} // namespace

BleHelper::BleHelper(Radio *radio, Clock clock) : centralManager(radio), m_clock(std::move(clock))
{
    // Tests the member, because the parameter has already been moved from. The default divides by
    // 1000.0 to keep the fraction of a second.
    if (!m_clock) {
        m_clock = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    }
    if (centralManager) {
        centralManager->setDelegate(this);
    }
}

BleHelper::~BleHelper()
{
    // The radio outlives the helper, so it must drop its pointer here or its next report would
    // reach a destroyed delegate.
    if (centralManager) {
        centralManager->setDelegate(nullptr);
    }
}

void BleHelper::startScan(const std::vector<std::string> &serviceUUIDS)
{
    // Emptied before any check, so a request that is refused for lack of power also leaves both
    // lists empty.
    aPeArray.clear();
    aRssiMap.clear();
    if (isScanning()) {
        SystemLog::write("Blehelper already is scanning.");
        // The lists were just emptied: the radio reports again what it hears now, so a unit found before
        // anyone listened is listed again even when its signal strength does not change.
        if (centralManager) {
            centralManager->startScan(serviceUUIDS);
        }
        return;
    }
    // powerOn follows the radio's reports, so a scan asked for before the first PoweredOn is
    // refused. Nothing is queued: radioStateChanged() starts a scan itself when the power comes.
    if (!powerOn) {
        SystemLog::write("ble power not on.");
        return;
    }
    SystemLog::write("start ble scan task.");
    // Set even without a manager; isScanning() then has nothing else to answer from.
    scanState = true;
    if (centralManager) {
        centralManager->startScan(serviceUUIDS);
    }
}

void BleHelper::sendPacket(const RadioBytes &data)
{
    // Both are set together once the write characteristic is found. Data sent earlier, or after
    // the link was lost, is dropped without a report.
    if (!pe || !writeCh) {
        return;
    }
    if (centralManager && centralManager->peripheralState(*pe) == RadioPeripheralState::Disconnected) {
        // The link went down without a report: say so now, or the application would go on believing the
        // unit connected and never take it up again.
        const std::string lost = *pe;
        // Works on the copy, since pe is reset next. The link state is cleared before the callback
        // runs, so the owner sees no connected unit from inside it.
        cancel(lost);
        pe.reset();
        writeCh.reset();
        notifyCh.reset();
        if (backDisConectedBlock) {
            const auto name = centralManager->peripheralName(lost);
            backDisConectedBlock(name.value_or(std::string()));
        }
        return;
    }
    // Cuts the data into pieces of kPieceSize: 45 bytes go out as 20, 20 and 5, at offsets 0, 20
    // and 40. Empty data writes nothing.
    for (std::size_t offset = 0; offset < data.size(); offset += kPieceSize) {
        // Tested for each piece: if a write leads to a disconnect report before the loop ends, pe
        // and writeCh are gone and the remaining pieces are dropped.
        if (!pe || !centralManager) {
            return;
        }
        const auto first = data.begin() + static_cast<std::ptrdiff_t>(offset);
        // The minimum keeps the last piece inside the data: at offset 40 of 45 bytes the end is
        // 45, not 60.
        const auto last =
            data.begin() + static_cast<std::ptrdiff_t>(std::min(offset + kPieceSize, data.size()));
        centralManager->writeWithResponse(*pe, writeCh->service, writeCh->characteristic.uuid,
                                          RadioBytes(first, last));
    }
}

std::string BleHelper::nameOrMarker(const std::string &peripheral) const
{
    // A missing name gives the marker, while a name that is present but empty is returned as it
    // is.
    const auto name = centralManager ? centralManager->peripheralName(peripheral) : std::nullopt;
    return name ? *name : std::string(kNone);
}

std::string BleHelper::describePeripheral(const std::string &peripheral) const
{
    // Without a manager there can be no link, so the text says disconnected.
    const auto state =
        centralManager ? centralManager->peripheralState(peripheral) : RadioPeripheralState::Disconnected;
    return "<Peripheral: identifier = " + peripheral + ", name = " + nameOrMarker(peripheral) +
           ", state = " + stateText(state) + ">";
}

std::string BleHelper::describeCharacteristic(const Characteristic &ch) const
{
    return "<Characteristic: UUID = " + ch.characteristic.uuid + ", service = " + ch.service +
           ", properties = " + hexProperties(ch.characteristic.properties) + ">";
}

std::string BleHelper::describeManager() const
{
    if (!centralManager) {
        return "<CentralManager: none>";
    }
    return std::string("<CentralManager: state = ") + stateText(centralManager->state()) +
           ", scanning = " + (centralManager->isScanning() ? "yes" : "no") + ">";
}

void BleHelper::radioStateChanged(RadioState state)
{
    switch (state) {
    case RadioState::PoweredOn:
        SystemLog::write("powered on");
        // Must come before startScan(), which refuses to run while powerOn is false. This scan has
        // no service filter.
        powerOn = true;
        startScan();
        break;
    case RadioState::PoweredOff:
        SystemLog::write("BLE powered off");
        powerOn = false;
        stopScan();
        break;
    case RadioState::Unauthorized:
        SystemLog::write("BLE unauthorized");
        break;
    case RadioState::Unknown:
        SystemLog::write("BLE unknown");
        break;
    case RadioState::Resetting:
        SystemLog::write("BLE ressetting");
        break;
    case RadioState::Unsupported:
        break;
    }
}

void BleHelper::peripheralDiscovered(const std::string &peripheral, const std::optional<std::string> &name,
                                     int rssi)
{
    // Stored before the checks below, so a known or nameless peripheral also gets its newest
    // strength. Neither runs the callback, however; the owner sees that value with the next
    // report.
    aRssiMap[peripheral] = rssi;
    if (std::find(aPeArray.begin(), aPeArray.end(), peripheral) != aPeArray.end()) {
        return;
    }
    // A nameless peripheral stays out of the list, so a later report that carries its name can
    // still add it.
    if (!name || name->empty()) {
        return;
    }
    aPeArray.push_back(peripheral);
    if (backPeripheralsBlock) {
        backPeripheralsBlock(aPeArray, aRssiMap);
    }
}

void BleHelper::peripheralConnected(const std::string &peripheral)
{
    SystemLog::write("centralManager(_:didConnect:)连接外设成功。 central:" + describeManager() +
                     ",peripheral:" + describePeripheral(peripheral) + " ");
    // A write error left from an earlier link must not be given as the reason when this one ends.
    m_writeFailures.erase(peripheral);
    stopScan();
    if (centralManager) {
        // Starts the chain that makes the link usable: servicesDiscovered(), then
        // characteristicsDiscovered(), which sets pe and writeCh.
        centralManager->discoverServices(peripheral);
        centralManager->readRssi(peripheral);
    }
}

void BleHelper::peripheralConnectFailed(const std::string &peripheral, const RadioError &error)
{
    SystemLog::write("centralManager(_:didFailToConnect:error:)连接外设失败 " + nameOrMarker(peripheral) +
                     "连接失败：" + errorText(error) + " ");
    startScan();
}

void BleHelper::peripheralDisconnected(const std::string &peripheral, const RadioError &error)
{
    SystemLog::write("centralManager(_:didDisconnectPeripheral:error:)连接丢失 外设：" +
                     nameOrMarker(peripheral) + " 错误：" + errorText(error) + " ");
    // Moves the stored error to where lostLinkReason() finds it during the callback below. It is
    // cleared right after, so a later loss with no write failure reports an empty reason.
    if (auto failure = m_writeFailures.find(peripheral); failure != m_writeFailures.end()) {
        m_lostLinkReason = "write failed: " + failure->second;
        m_writeFailures.erase(failure);
    }
    // The lost unit is no longer the connected one, for whoever asks (the channel's
    // "getConnectedBleName", the next send).
    if (pe == peripheral) {
        // Loss of some other peripheral does not get here, so the current link keeps its
        // characteristics.
        pe.reset();
        writeCh.reset();
        notifyCh.reset();
    }
    if (backDisConectedBlock) {
        // A nameless peripheral still reports its lost link, with an empty name.
        const auto name = centralManager ? centralManager->peripheralName(peripheral) : std::nullopt;
        backDisConectedBlock(name.value_or(std::string()));
    }
    m_lostLinkReason.clear();
    // Comes after the callback because startScan() empties the lists, which the owner may still
    // want to read from inside it.
    startScan();
}

void BleHelper::servicesDiscovered(const std::string &peripheral, const RadioError &error)
{
    if (error) {
        SystemLog::write("peripheral(_:didDiscoverServices:)" +
                         std::string("搜索到服务-出错 设备(peripheral)：") + nameOrMarker(peripheral) +
                         " 搜索服务(Services)失败：" + *error + " ");
        cancel(peripheral);
        return;
    }
    SystemLog::write("peripheral(_:didDiscoverServices:)搜索到服务 设备(peripheral)：" +
                     nameOrMarker(peripheral) + " ");
    if (!centralManager) {
        return;
    }
    // Each service is asked separately, and characteristicsDiscovered() is called with the service
    // it answers for.
    for (const RadioService &service : centralManager->services(peripheral)) {
        centralManager->discoverCharacteristics(peripheral, service.uuid);
    }
}

void BleHelper::characteristicsDiscovered(const std::string &peripheral, const std::string &service,
                                          const RadioError &error)
{
    const std::string head = "peripheral(_:didDiscoverCharacteristicsFor:error:)" +
                             std::string("发现特征 设备(peripheral)：") + nameOrMarker(peripheral) +
                             " 服务(service)：" + "<Service: UUID = " + service + ">";
    if (error) {
        SystemLog::write(head + " 扫描特征(Characteristics)失败：" + *error + " ");
        cancel(peripheral);
        return;
    }

    // Stays empty when there is no manager or the service is not listed; the log then shows "()".
    std::vector<RadioCharacteristic> characteristics;
    if (centralManager) {
        for (const RadioService &s : centralManager->services(peripheral)) {
            if (s.uuid == service) {
                characteristics = s.characteristics;
                break;
            }
        }
    }
    std::string list = "(";
    for (std::size_t i = 0; i < characteristics.size(); ++i) {
        list += (i ? ", " : "") + describeCharacteristic({service, characteristics[i]});
    }
    list += ")";
    SystemLog::write(head + " 服务下的特征：" + list + " ");

    bool found = false;
    for (const RadioCharacteristic &c : characteristics) {
        const std::string uuid = lower(c.uuid);
        if (uuid == BLE_WRITE_UUID) {
            // Set before the callback, so the owner can call sendPacket() from inside it. A notify
            // characteristic that comes later in the list is not yet subscribed at that moment.
            pe = peripheral;
            writeCh = Characteristic{service, c};
            SystemLog::write("success connect " + describePeripheral(peripheral));
            if (backConnectedBlock) {
                backConnectedBlock(peripheral, *writeCh);
            }
            found = true;
        } else if (uuid == BLE_NOTIFY_UUID) {
            notifyCh = Characteristic{service, c};
            if (centralManager) {
                centralManager->setNotify(peripheral, service, c.uuid, true);
            }
        }
    }
    if (!found) {
        cancel(peripheral);
    }
}

void BleHelper::valueUpdated(const std::string &peripheral, const std::string &, const std::string &,
                             const std::optional<RadioBytes> &value, const RadioError &error)
{
    // A failed notification or read ends the link; the value that came with it is not passed on.
    if (error) {
        cancel(peripheral);
        return;
    }
    const double now = m_clock();
    // Asks again when more than two seconds have passed since both the last answer and the last
    // question. With an answer at 100.0 and a question at 99.8, a frame at 102.5 asks; one at
    // 103.0 does not, as the question is then 0.5 seconds old.
    if (now > lastReadAt + 2 && now > m_rssiAskedAt + 2 && centralManager) {
        m_rssiAskedAt = now;
        centralManager->readRssi(peripheral);
    }
    // An absent value is skipped, but one that is present with no bytes is still delivered.
    if (backDataBlock && value) {
        backDataBlock(*value);
    }
}

void BleHelper::valueWritten(const std::string &peripheral, const std::string &, const std::string &,
                             const RadioError &error)
{
    if (!error) {
        return;
    }
    // emplace() keeps the first error when several pieces fail on one link. It is stored before
    // the cancel, so peripheralDisconnected() finds it even if the radio reports the loss at once.
    m_writeFailures.emplace(peripheral, *error);
    cancel(peripheral);
    SystemLog::write("peripheral(_:didWriteValueFor:error:)" + std::string(" 发送数据失败！错误信息：") +
                     *error);
}

void BleHelper::rssiRead(const std::string &peripheral, int rssi, const RadioError &error)
{
    // A failed read keeps the old strength and leaves lastReadAt alone, so valueUpdated() may ask
    // again once its own two seconds are over.
    if (error) {
        return;
    }
    lastReadAt = m_clock();
    aRssiMap[peripheral] = rssi;
    // A connected unit no longer advertises: after a scan that started since (a refresh, the radio coming
    // back on) it would be missing from the list and dropped for lack of a signal strength, though the
    // strength was just read. A named peripheral whose strength was read is listed.
    if (std::find(aPeArray.begin(), aPeArray.end(), peripheral) == aPeArray.end()) {
        const auto name = centralManager ? centralManager->peripheralName(peripheral) : std::nullopt;
        if (name && !name->empty()) {
            aPeArray.push_back(peripheral);
        }
    }
    // Runs after each successful read, even if the list is unchanged, because the strength itself
    // is news to the owner.
    if (backPeripheralsBlock) {
        backPeripheralsBlock(aPeArray, aRssiMap);
    }
}

bool BleHelper::isScanning() const
{
    // The manager's own answer wins over scanState, which records what was requested rather than
    // what the radio is doing.
    return centralManager ? centralManager->isScanning() : scanState;
}

void BleHelper::stopScan()
{
    SystemLog::write("stop ble scan task.");
    scanState = false;
    if (centralManager) {
        centralManager->stopScan();
    }
}

// Requests the end of the link and changes no state here. pe and the characteristics stay set
// until peripheralDisconnected() comes, except in sendPacket(), which clears them itself.
void BleHelper::cancel(const std::string &peripheral)
{
    if (centralManager) {
        centralManager->cancelConnection(peripheral);
    }
}
