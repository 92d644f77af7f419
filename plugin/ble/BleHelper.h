#pragma once

#include "plugin/radio/Radio.h"
#include "plugin/radio/RadioDelegate.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The plug-in's Bluetooth LE central. It scans without a filter, keeps the named peripherals with their
// signal strengths, connects when asked, finds the unit's write ("ae10") and notify ("ae02") characteristics,
// subscribes to notifications, writes in 20-byte pieces and reports through four callbacks. After a failed
// connection or a lost link it scans again by itself. It carries bytes and knows nothing of their meaning.
//
// It is the radio's delegate and, like the radio, lives on the main thread only; nothing is locked.
class BleHelper : public RadioDelegate
{
public:
    // A characteristic as the helper remembers it: where it lives and what the radio said of it.
    struct Characteristic {
        std::string service;
        RadioCharacteristic characteristic;
    };

    using PeripheralsBlock = std::function<void(const std::vector<std::string> &peripherals,
                                                const std::map<std::string, int> &rssi)>;
    using ConnectedBlock = std::function<void(const std::string &peripheral, const Characteristic &writeCh)>;
    using DisConectedBlock = std::function<void(const std::string &name)>;
    using DataBlock = std::function<void(const RadioBytes &data)>;
    // Seconds since 1970.
    using Clock = std::function<double()>;

    static constexpr std::size_t kPieceSize = 20;

    // radio may be nullptr (no central manager: requests that need one are skipped). It must outlive the
    // helper.
    explicit BleHelper(Radio *radio, Clock clock = {});
    ~BleHelper() override;
    BleHelper(const BleHelper &) = delete;
    BleHelper &operator=(const BleHelper &) = delete;

    void startScan(const std::vector<std::string> &serviceUUIDS = {});
    void sendPacket(const RadioBytes &data);
    // Logs the stop, clears scanState and stops the manager's scan.
    void stopScan();

    // Texts for the log lines.
    std::string describePeripheral(const std::string &peripheral) const;
    std::string describeCharacteristic(const Characteristic &ch) const;
    std::string describeManager() const;
    std::string nameOrMarker(const std::string &peripheral) const;

    // RadioDelegate
    void radioStateChanged(RadioState state) override;
    void peripheralDiscovered(const std::string &peripheral, const std::optional<std::string> &name,
                              int rssi) override;
    void peripheralConnected(const std::string &peripheral) override;
    void peripheralConnectFailed(const std::string &peripheral, const RadioError &error) override;
    void peripheralDisconnected(const std::string &peripheral, const RadioError &error) override;
    void servicesDiscovered(const std::string &peripheral, const RadioError &error) override;
    void characteristicsDiscovered(const std::string &peripheral, const std::string &service,
                                   const RadioError &error) override;
    void valueUpdated(const std::string &peripheral, const std::string &service,
                      const std::string &characteristic, const std::optional<RadioBytes> &value,
                      const RadioError &error) override;
    void valueWritten(const std::string &peripheral, const std::string &service,
                      const std::string &characteristic, const RadioError &error) override;
    void rssiRead(const std::string &peripheral, int rssi, const RadioError &error) override;

    // The channel handler reads and changes these directly, as the central's owner would.
    const std::string BLE_WRITE_UUID = "ae10";
    const std::string BLE_NOTIFY_UUID = "ae02";
    bool scanState = false;
    PeripheralsBlock backPeripheralsBlock;
    ConnectedBlock backConnectedBlock;
    DisConectedBlock backDisConectedBlock;
    DataBlock backDataBlock;
    Radio *centralManager = nullptr;
    // Named peripherals since the last scan start, in discovery order, by identifier.
    std::vector<std::string> aPeArray;
    std::map<std::string, int> aRssiMap;
    std::optional<std::string> pe;
    std::optional<Characteristic> writeCh;
    std::optional<Characteristic> notifyCh;
    double lastReadAt = 0;
    // When a notification last asked for the strength: the frames of one round ask once, not once each while
    // the answer is on its way.
    double m_rssiAskedAt = 0;
    bool powerOn = false;

    // While the link-lost callback runs: why the link ended when the helper ended it itself because a write
    // failed ("write failed: " and the radio's error); empty otherwise.
    const std::string &lostLinkReason() const { return m_lostLinkReason; }

private:
    bool isScanning() const;
    void cancel(const std::string &peripheral);

    Clock m_clock;
    // The first write error of each current link, until the link is reported lost.
    std::map<std::string, std::string> m_writeFailures;
    std::string m_lostLinkReason;
};
