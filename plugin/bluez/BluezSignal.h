#pragma once

#include "plugin/radio/Radio.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <set>
#include <string>

// Signal strength of peripherals. Qt Bluetooth has no RSSI read on Linux, and BlueZ learns a strength only
// from advertisements, which most units stop sending once connected. So a read gives BlueZ's Device1.RSSI
// when it has one, otherwise the last strength heard while scanning; the age of that value is logged once per
// link when it is stale. While a link is up a discovery session of our own stays open (on a bus connection of
// its own, since BlueZ counts sessions per client), so a unit that does keep advertising keeps a fresh value.
class BluezSignal : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>; // monotonic milliseconds
    using Report = std::function<void(int rssi, const RadioError &error)>;

    BluezSignal(QDBusConnection bus, int busTimeoutMs, Clock clock, QObject *parent = nullptr);
    ~BluezSignal() override;

    // A strength heard in an advertisement.
    void heard(const std::string &peripheral, int rssi);
    void forget(const std::string &peripheral);
    // The last strength heard and when (clock milliseconds); nullopt when none.
    std::optional<std::pair<int, qint64>> lastHeard(const std::string &peripheral) const;

    void read(const std::string &peripheral, const QString &devicePath, Report report);

    void linkUp(const std::string &peripheral, const QString &adapterPath);
    void linkDown(const std::string &peripheral);

private:
    struct Heard {
        int rssi = 0;
        qint64 at = 0;
    };

    void startKeepAlive(const QString &adapterPath);
    void stopKeepAlive();

    QDBusConnection m_bus;
    int m_busTimeoutMs;
    Clock m_clock;
    std::map<std::string, Heard> m_heard;
    std::set<std::string> m_links;
    std::set<std::string> m_staleLogged; // links whose stale or missing strength was logged
    QString m_keepAliveName;
    QString m_keepAliveAdapter;
    bool m_keepAliveActive = false;
};
