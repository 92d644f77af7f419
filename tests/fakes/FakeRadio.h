#pragma once

#include "plugin/radio/Radio.h"
#include "plugin/radio/RadioDelegate.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// A scripted radio for tests: it holds a table of peripherals, records every request as one line of text, and
// lets the test deliver events to the delegate (the test plays the event loop). Requests change the fake's
// own state where a real radio would (scanning, link state) but never report anything by themselves.
//
// Request lines: "startScan", "stopScan", "connect ID", "cancel ID", "discoverServices ID",
// "discoverCharacteristics ID SERVICE", "notify ID SERVICE CHAR on|off", "write ID SERVICE CHAR a0 01 ff",
// "readRssi ID".
class FakeRadio : public Radio
{
public:
    struct Peripheral {
        std::optional<std::string> name;
        RadioPeripheralState state = RadioPeripheralState::Disconnected;
        std::vector<RadioService> services;
    };

    void addPeripheral(const std::string &id, std::optional<std::string> name,
                       std::vector<RadioService> services = {});
    Peripheral &peripheral(const std::string &id) { return m_peripherals[id]; }

    RadioDelegate *delegate() const { return m_delegate; }
    std::vector<std::string> requests;

    // Events, delivered straight to the delegate. They update the fake's state first, as a real radio would.
    void emitState(RadioState state);
    void emitDiscovered(const std::string &id, int rssi);
    void emitConnected(const std::string &id);
    void emitDisconnected(const std::string &id, const RadioError &error = {});
    void emitServices(const std::string &id, const RadioError &error = {});
    void emitCharacteristics(const std::string &id, const std::string &service, const RadioError &error = {});
    void emitValue(const std::string &id, const std::string &service, const std::string &characteristic,
                   const RadioBytes &value);
    void emitRssi(const std::string &id, int rssi, const RadioError &error = {});

    static std::string hex(const RadioBytes &bytes);

    // Radio
    void setDelegate(RadioDelegate *delegate) override { m_delegate = delegate; }
    RadioState state() const override { return m_state; }
    void startScan(const std::vector<std::string> &serviceUuids) override;
    void stopScan() override;
    bool isScanning() const override { return m_scanning; }
    void connect(const std::string &peripheral) override;
    void cancelConnection(const std::string &peripheral) override;
    RadioPeripheralState peripheralState(const std::string &peripheral) const override;
    std::optional<std::string> peripheralName(const std::string &peripheral) const override;
    void discoverServices(const std::string &peripheral) override;
    std::vector<RadioService> services(const std::string &peripheral) const override;
    void discoverCharacteristics(const std::string &peripheral, const std::string &service) override;
    void setNotify(const std::string &peripheral, const std::string &service,
                   const std::string &characteristic, bool enabled) override;
    void writeWithResponse(const std::string &peripheral, const std::string &service,
                           const std::string &characteristic, const RadioBytes &value) override;
    void readRssi(const std::string &peripheral) override;

private:
    RadioDelegate *m_delegate = nullptr;
    RadioState m_state = RadioState::Unknown;
    bool m_scanning = false;
    std::map<std::string, Peripheral> m_peripherals;
};
