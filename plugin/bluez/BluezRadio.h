#pragma once

#include "plugin/ble/Radio.h"

#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QBluetoothDeviceDiscoveryAgent;
class QDBusServiceWatcher;
class QLowEnergyController;
class QLowEnergyService;

// The system's Bluetooth LE radio on Linux: Qt Bluetooth's BlueZ D-Bus backend for scanning, connecting and
// GATT, and plain QtDBus where Qt Bluetooth has no answer (the adapter's power, the signal strength of a
// connected device).
//
// Peripheral identifiers are made from the device address, "00000000-0000-0000-0000-" followed by its twelve
// hexadecimal digits, so they stay the same for as long as BlueZ knows the device (and longer).
//
// What Qt leaves out is added here: a connection attempt that does not complete within connectTimeoutMs is
// cancelled and reported as failed; signal strength is read from BlueZ's Device1.RSSI, and a discovery
// session of our own is kept open while a peripheral is connected so that BlueZ keeps that value fresh. BlueZ
// does not tell this backend the link's MTU, so callers keep to 20-byte writes.
//
// Every failure is written to the system log and reported through the delegate's failure path.
class BluezRadio : public QObject, public Radio
{
    Q_OBJECT

public:
    struct Options {
        int connectTimeoutMs = 10000;
        int busTimeoutMs = 2000; // for the few calls that must wait for BlueZ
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
    QString adapterPath() const { return m_adapterPath; }

    // Radio
    void setDelegate(RadioDelegate *delegate) override;
    RadioState state() const override { return m_state; }
    void startScan(const std::vector<std::string> &serviceUuids = {}) override;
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

private Q_SLOTS:
    // QtDBus subscribes signals by slot name only; these take the whole message.
    void onInterfacesChanged(const QDBusMessage &message);
    void onPropertiesChanged(const QDBusMessage &message);

private:
    struct ServiceLink {
        QPointer<QLowEnergyService> service;
        bool detailsPending = false;
        std::deque<std::string> pendingWrites; // characteristics, in request order
        std::deque<std::string> pendingNotify;
    };

    struct Link {
        QPointer<QLowEnergyController> controller;
        QPointer<QTimer> connectTimer; // child of the radio: it may end its own link from its timeout
        bool connected = false;
        bool closing = false;
        bool servicesPending = false;
        RadioError lastError;
        std::vector<QBluetoothUuid> serviceOrder;
        std::map<std::string, ServiceLink> services; // by uuidText
    };

    void refreshAdapter();
    void setState(RadioState state);
    void post(std::function<void(RadioDelegate &)> report);

    void ensureAgent();
    void startAgent();
    void onDeviceSeen(const QBluetoothDeviceInfo &info);

    Link *link(const std::string &peripheral);
    const Link *link(const std::string &peripheral) const;
    void watchController(const std::string &peripheral, QLowEnergyController *controller);
    void onConnected(const std::string &peripheral);
    void onControllerError(const std::string &peripheral, const QString &error);
    void failConnect(const std::string &peripheral, const std::string &error);
    void linkDown(const std::string &peripheral);
    void stopTimer(Link &link);
    void dispose(Link &link);

    std::optional<QBluetoothUuid> findService(const Link &link, const std::string &service) const;
    ServiceLink *serviceLink(const std::string &peripheral, const std::string &service);
    void watchService(const std::string &peripheral, const std::string &service, QLowEnergyService *object);

    void startKeepAlive();
    void stopKeepAlive();

    Options m_options;
    RadioDelegate *m_delegate = nullptr;
    RadioState m_state = RadioState::Unknown;
    QDBusConnection m_bus;
    QString m_keepAliveName;
    bool m_keepAliveActive = false;
    QString m_adapterPath;
    QString m_watchedAdapterPath;
    bool m_absenceLogged = false;
    QDBusServiceWatcher *m_bluezWatcher = nullptr;

    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    bool m_scanning = false;
    std::vector<QBluetoothUuid> m_scanFilter;
    std::map<std::string, QBluetoothDeviceInfo> m_devices;
    std::map<std::string, Link> m_links;
};
