#pragma once

#include "plugin/radio/Radio.h"
#include "plugin/bluez/BluezLinkState.h"

#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLowEnergyController;
class QLowEnergyService;
class RadioDelegate;

// One link to one peripheral and its GATT sequence: connect (cancelled after a time limit, which Qt does not
// have), discover services, discover a service's characteristics, switch notifications, write. Built on Qt
// Bluetooth's QLowEnergyController; reports go through the radio's delegate.
//
// Services are shown as the macOS framework shows them to applications: Generic Access (0x1800) and Generic
// Attribute (0x1801) are the system's own, and a service Qt made up from BlueZ's Battery1 interface (it has
// no GATT service object in BlueZ) is not the peripheral's; none of them is listed.
class BluezLink : public QObject
{
    Q_OBJECT

public:
    using Post = std::function<void(std::function<void(RadioDelegate &)>)>;
    struct Hooks {
        Post post;
        std::function<void()> connected; // the link is up
        std::function<void()> finished;  // the link is over and reported; the radio drops this object
    };
    struct Settings {
        int connectTimeoutMs = 10000;
        int busTimeoutMs = 2000;
        int writeTimeoutMs = 10000; // a write waits for the unit's answer, over the air
    };

    BluezLink(std::string peripheral, const QBluetoothDeviceInfo &device, QDBusConnection bus,
              QString devicePath, Settings settings, Hooks hooks, QObject *parent = nullptr);
    ~BluezLink() override;

    void start();
    // cancelConnection: a pending attempt ends at once, an open link once BlueZ closed it.
    void cancel();
    // The link went away under us (bluetoothd stopped): reported as a failed attempt or a lost link.
    void abandon(const std::string &why);
    // Asks BlueZ to close the link without waiting for Qt; the reply says when it is down.
    QDBusPendingCall disconnectDirectly(int timeoutMs);

    RadioPeripheralState state() const;
    bool isUp() const { return m_state == BluezLinkState::Connected; }
    // The service's characteristics are known, so writes and subscriptions can go to it.
    bool serviceReady(const std::string &service) const;

    void discoverServices();
    std::vector<RadioService> services() const;
    void discoverCharacteristics(const std::string &service);
    void setNotify(const std::string &service, const std::string &characteristic, bool enabled);
    void write(const std::string &service, const std::string &characteristic, const RadioBytes &value);

private:
    // Qt serves one GATT request at a time, in order; each outcome belongs to the oldest request of its kind,
    // and an error raised while a request is being made belongs to that request.
    struct Job {
        enum Kind { Write, Notify } kind;
        std::string characteristic;
    };
    struct ServiceLink {
        QPointer<QLowEnergyService> service;
        bool detailsPending = false;
        std::deque<Job> jobs;
        std::optional<Job> issuing;
    };

    // Every event of the link goes through here; false when the link's state refuses it.
    bool handle(BluezLinkEvent event, const std::optional<std::string> &detail = std::nullopt);
    // The link is open or being closed, so GATT requests still go to Qt.
    bool hasLink() const;

    void watchController();
    void onDiscoveryFinished();
    void onGattObjects(const QDBusMessage &answer);
    void failConnect(const BluezConnectFailure &failure);
    void endAttempt();
    void noteLinkError(const std::string &error);
    void endLink(bool asked, const RadioError &error);
    void finish();
    void stopTimer();
    void dispose();

    std::optional<QBluetoothUuid> findService(const std::string &service) const;
    ServiceLink *serviceLink(const std::string &service);
    const ServiceLink *serviceLink(const std::string &service) const;
    void watchService(const std::string &service, QLowEnergyService *object);
    void jobDone(const std::string &service, Job::Kind kind, const std::optional<std::string> &error);
    void jobFailed(const std::string &service, const Job &job, const std::string &error);

    std::string m_id;
    QBluetoothDeviceInfo m_device;
    QDBusConnection m_bus;
    QString m_devicePath;
    Settings m_settings;
    Hooks m_hooks;

    QPointer<QLowEnergyController> m_controller;
    QPointer<QTimer> m_connectTimer;
    BluezLinkState m_state = BluezLinkState::Connecting;
    bool m_servicesPending = false; // beside the state: see BluezLinkState.h
    RadioError m_lastError;
    std::vector<QBluetoothUuid> m_discovered;      // as Qt listed them
    std::vector<QBluetoothUuid> m_serviceOrder;    // the peripheral's own, shown to the caller
    std::map<std::string, ServiceLink> m_services; // by uuidText
    // BlueZ's object of each characteristic, by service and characteristic uuidText: writes go to BlueZ
    // directly, since Qt's write path waits on the event loop for BlueZ.
    std::map<std::pair<std::string, std::string>, QString> m_characteristicPaths;
};
