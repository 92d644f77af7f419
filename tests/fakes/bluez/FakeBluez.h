#pragma once

#include "sim/CoolingUnit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDBusServiceWatcher;

// A stand-in for bluetoothd on a private system bus: it owns "org.bluez" and shows one adapter with emulated
// cooling units as Low Energy devices, the way BlueZ's D-Bus API shows real ones (object manager, Adapter1,
// Device1, GattService1, GattCharacteristic1, GattDescriptor1 and the standard properties interface).
//
// Each unit offers the service "ae00" with the write characteristic "ae10" (every write goes to the unit as
// one command) and the notify characteristic "ae02" with its client configuration descriptor 0x2902 (the
// unit's frames come out as Value changes while notifying). Devices advertise, with a drifting signal
// strength, while some client runs a discovery session. A unit may carry a link fault: its connection
// attempts fail, or it connects but never resolves its services, or its writes fail.
//
// A control interface for tests and demos ("org.zelvora.FakeBluez1" at /org/zelvora/FakeBluez) moves what a
// radio cannot be told: signal strength, link loss, adapter power, and shows the writes each unit received.
class FakeBluez : public QDBusVirtualObject
{
    Q_OBJECT

public:
    enum class Fault { None, ConnectError, NeverResolve, WriteError, NotifyError };

    struct UnitSpec {
        QString name; // empty: the device advertises without a name
        Fault fault = Fault::None;
    };

    struct Options {
        std::vector<UnitSpec> units;
        bool adapter = true;
        bool powered = true;
        int rssiIntervalMs = 500;    // how often signal strengths move while discovering
        int notifyIntervalMs = 1000; // each unit's status period
        int connectDelayMs = 30;
        // What bluetoothd and real peripherals do, each switchable: the peripheral's Generic Attribute
        // service (0x1801 with Service Changed) is exported beside the unit's own; a connected unit stops
        // advertising, so its signal strength is no longer refreshed.
        bool gattService = true;
        bool advertiseWhileConnected = false;
        bool discoveryFails = false; // StartDiscovery answers org.bluez.Error.Failed
        bool verbose = false;        // every call on org.bluez to stderr
    };

    static constexpr const char *serviceName = "org.bluez";
    static constexpr const char *controlPath = "/org/zelvora/FakeBluez";
    static constexpr const char *controlInterface = "org.zelvora.FakeBluez1";
    static constexpr const char *adapterPath = "/org/bluez/hci0";

    FakeBluez(QDBusConnection connection, Options options, QObject *parent = nullptr);
    ~FakeBluez() override;

    static std::optional<Fault> faultFromText(const QString &text);

    // QDBusVirtualObject
    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    struct Unit {
        QString name;
        QString address;
        QString path;
        Fault fault = Fault::None;
        std::unique_ptr<CoolingUnit> unit;
        int baseRssi = -55;
        int rssi = -55;
        bool rssiPinned = false;
        unsigned driftStep = 0;
        bool exported = false;
        bool connected = false;
        bool resolved = false;
        bool notifying = false;
        std::vector<QByteArray> writes;
        std::vector<QDBusMessage> pendingConnects;
        quint64 linkEpoch = 0;
    };

    using Handler = std::function<void(const QDBusMessage &)>;

    // The object store: path -> interface -> properties.
    void exportObject(const QString &path, const QMap<QString, QVariantMap> &interfaces);
    void removeObject(const QString &path);
    void removeObjectsUnder(const QString &prefix);
    void setProperty(const QString &path, const QString &interface, const QString &name,
                     const QVariant &value);
    void removeProperty(const QString &path, const QString &interface, const QString &name);
    QVariant property(const QString &path, const QString &interface, const QString &name) const;

    void reply(const QDBusMessage &call, const QList<QVariant> &arguments = {});
    void replyError(const QDBusMessage &call, const QString &name, const QString &text);

    bool handleProperties(const QDBusMessage &message);
    bool handleControl(const QDBusMessage &message);
    void handleAdapter(const QDBusMessage &message);
    void handleDevice(Unit &unit, const QDBusMessage &message);
    void handleGatt(Unit &unit, const QDBusMessage &message);

    void setPowered(bool on);
    void startDiscovery(const QString &client, const QDBusMessage &call);
    void stopDiscovery(const QString &client, const QDBusMessage *call);
    void updateDiscovering();
    void advertise(Unit &unit);
    void connectUnit(Unit &unit, const QDBusMessage &call);
    void resolveServices(Unit &unit);
    void linkDown(Unit &unit, const QString &reason);
    void setNotifying(Unit &unit, bool on);
    void tick();

    Unit *unitAt(const QString &path);
    Unit *unitByAddress(const QString &address);
    QString servicePath(const Unit &unit) const { return unit.path + QStringLiteral("/service000a"); }
    QString writePath(const Unit &unit) const { return servicePath(unit) + QStringLiteral("/char000b"); }
    QString notifyPath(const Unit &unit) const { return servicePath(unit) + QStringLiteral("/char000d"); }
    QString descriptorPath(const Unit &unit) const { return notifyPath(unit) + QStringLiteral("/desc000f"); }
    QString gattServicePath(const Unit &unit) const { return unit.path + QStringLiteral("/service0001"); }
    bool advertising(const Unit &unit) const { return !unit.connected || m_options.advertiseWhileConnected; }
    bool setBehaviour(const QString &name, bool on);

    QDBusConnection m_connection;
    Options m_options;
    std::map<QString, QMap<QString, QVariantMap>> m_objects;
    std::vector<std::unique_ptr<Unit>> m_units;
    bool m_powered = true;
    QSet<QString> m_discoveryClients;
    QDBusServiceWatcher *m_clientWatcher = nullptr;
    QTimer m_tickTimer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_lastDrift = 0;
};
