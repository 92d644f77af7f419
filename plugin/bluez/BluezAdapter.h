#pragma once

#include "plugin/radio/Radio.h"

#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QBluetoothDeviceDiscoveryAgent;
class QDBusServiceWatcher;

// The adapter and discovery: which adapter BlueZ offers and whether it is powered, scanning with Qt's device
// finder (restarted with a growing pause when BlueZ fails it), and the devices heard, kept for a while.
//
// Nothing here blocks: BlueZ is asked asynchronously, and the state is Unknown until it has answered. No call
// asks the bus to start a bluetoothd that was stopped, and Qt Bluetooth is only used while one runs.
class BluezAdapter : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>; // monotonic milliseconds

    struct Settings {
        int busTimeoutMs = 2000;
        int scanRetryFirstMs = 1000;
        int scanRetryMaxMs = 30000;
        std::size_t deviceLimit = 256;
        qint64 forgetAfterMs = 10 * 60 * 1000;
    };
    struct Events {
        std::function<void(RadioState)> stateChanged;
        std::function<void()> bluezGone;
        std::function<void(const std::string &peripheral, const std::optional<std::string> &name, int rssi)>
            heard;
        // The first time BlueZ lists its devices: those connected but not paired, possibly links left by an
        // earlier run of ours.
        std::function<void(const std::vector<QString> &addresses)> connectedAtStart;
        // Devices kept however old (linked ones).
        std::function<bool(const std::string &peripheral)> inUse;
        std::function<void(const std::string &peripheral)> forgotten;
    };

    BluezAdapter(QDBusConnection bus, Settings settings, Clock clock, Events events,
                 QObject *parent = nullptr);
    ~BluezAdapter() override;

    RadioState state() const { return m_state; }
    QString path() const { return m_path; }

    void startScan(const std::vector<QBluetoothUuid> &filter);
    void stopScan();
    bool isScanning() const { return m_scanning; }

    const QBluetoothDeviceInfo *device(const std::string &peripheral) const;
    std::size_t deviceCount() const { return m_devices.size(); }

    static std::string peripheralId(const QString &address);
    // Qt gives BlueZ's Alias as the name, which for a device that advertised none is its address with dashes.
    static std::optional<std::string> advertisedName(const QBluetoothDeviceInfo &info);

private Q_SLOTS:
    // QtDBus subscribes signals by slot name only; these take the whole message.
    void onInterfacesChanged(const QDBusMessage &message);
    void onPropertiesChanged(const QDBusMessage &message);

private:
    struct Device {
        QBluetoothDeviceInfo info;
        qint64 seenAt = 0;
        bool heardInScan = false; // heard on the air since the scan started
    };

    void refresh();
    void onObjects(const QDBusMessage &answer);
    void setState(RadioState state);

    void ensureAgent();
    void startAgent();
    void retryScan(const std::string &why);
    void checkDiscovering();
    void onDeviceSeen(const QBluetoothDeviceInfo &info);
    void report(const std::string &id, const Device &device);
    void trim();

    QDBusConnection m_bus;
    Settings m_settings;
    Clock m_clock;
    Events m_events;
    RadioState m_state = RadioState::Unknown;
    QString m_path;
    QString m_watchedPath;
    bool m_absenceLogged = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    bool m_listedOnce = false;
    QDBusServiceWatcher *m_bluezWatcher = nullptr;

    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    bool m_scanning = false;
    std::vector<QBluetoothUuid> m_filter;
    QTimer m_retryTimer;
    QTimer m_checkTimer; // Qt's finder carries on silently when BlueZ refuses StartDiscovery
    int m_retryMs = 0;
    std::map<std::string, Device> m_devices;
};
