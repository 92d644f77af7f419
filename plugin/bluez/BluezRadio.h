#pragma once

#include "plugin/radio/Radio.h"

#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class BluezAdapter;
class BluezLink;
class BluezSignal;

// The system's Bluetooth LE radio on Linux: Qt Bluetooth's BlueZ D-Bus backend for scanning, connecting and
// GATT, and plain QtDBus where Qt Bluetooth has no answer. It shows applications what the macOS framework
// shows them and hides what it hides. Three parts do the work: BluezAdapter (the adapter and discovery),
// BluezLink (one link and its GATT sequence) and BluezSignal (signal strength).
//
// Peripheral identifiers are made from the device address, "00000000-0000-0000-0000-" followed by its twelve
// hexadecimal digits, so they stay the same for as long as BlueZ knows the device (and longer).
//
// Beyond Qt: a connection attempt that does not complete within connectTimeoutMs is cancelled and reported as
// failed; a scan that BlueZ fails is started again after a growing pause; writes made while the link is not
// up (between a lost link and the next one being ready) are dropped with one log line, as the macOS framework
// drops them; links BlueZ still holds from an earlier run are closed at start so that the unit advertises
// again; on destruction open links are closed and waited for (at most quitWaitMs). No call of ours waits for
// bluetoothd on the event loop. BlueZ does not tell this backend the link's MTU, so callers keep to 20-byte
// writes.
//
// Every failure is written to the system log and reported through the delegate's failure path.
class BluezRadio : public QObject, public Radio
{
    Q_OBJECT

public:
    struct Options {
        int connectTimeoutMs = 10000;
        int busTimeoutMs = 2000; // for calls answered later; none of them is waited for
        int quitWaitMs = 1000;   // how long destruction waits for open links to close
        int scanRetryFirstMs = 1000;
        int scanRetryMaxMs = 30000;
        std::size_t deviceLimit = 256;
        qint64 forgetAfterMs = 10 * 60 * 1000;
        std::function<qint64()> clock; // monotonic milliseconds; a steady clock when empty
    };

    explicit BluezRadio(QObject *parent = nullptr);
    explicit BluezRadio(Options options, QObject *parent = nullptr);
    ~BluezRadio() override;
    BluezRadio(const BluezRadio &) = delete;
    BluezRadio &operator=(const BluezRadio &) = delete;

    static std::string peripheralId(const QString &address);
    // The device address inside an identifier; nullopt for identifiers not made by peripheralId.
    static std::optional<QString> addressOf(const std::string &peripheral);
    // "AE10" for 16-bit identifiers, the upper-case hyphenated form otherwise.
    static std::string uuidText(const QBluetoothUuid &uuid);

    // The BlueZ object path of the adapter in use; empty when there is none.
    QString adapterPath() const;
    // How many devices the radio remembers (heard recently, or linked).
    std::size_t knownDevices() const;

    // Radio
    void setDelegate(RadioDelegate *delegate) override;
    RadioState state() const override;
    void startScan(const std::vector<std::string> &serviceUuids = {}) override;
    void stopScan() override;
    bool isScanning() const override;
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
    void post(std::function<void(RadioDelegate &)> report);
    void deliverState(RadioState state);
    BluezLink *link(const std::string &peripheral) const;
    void refuseConnect(const std::string &peripheral, const std::string &error);
    void closeLeftoverLinks(const std::vector<QString> &addresses);

    Options m_options;
    RadioDelegate *m_delegate = nullptr;
    std::optional<RadioState> m_deliveredState;
    QDBusConnection m_bus;
    BluezAdapter *m_adapter = nullptr; // none without a system bus
    BluezSignal *m_signal = nullptr;
    std::map<std::string, QPointer<BluezLink>> m_links;
    std::set<std::string> m_dropLogged; // peripherals whose dropped writes were logged
};
