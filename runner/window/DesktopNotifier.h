#pragma once

#include "app/core/Alert.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>

// Shows the alerts as desktop notifications through org.freedesktop.Notifications. Every call is sent without
// waiting; a notice of an alert replaces the bubble of its previous notice, so the unit's return takes the
// place of its loss. A desktop without a notification server is told once in the log, and the alerts go on
// in the tray's tool tip and the log.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";
    static constexpr const char *kAppName = "Zelvora";
    static constexpr const char *kAppIcon = "zelvora";

    explicit DesktopNotifier(QDBusConnection bus, QObject *parent = nullptr);

    void notify(Alert alert, const QString &text);
    // Notify calls sent and not answered yet.
    int pendingCalls() const { return m_pending; }

private:
    QDBusConnection m_bus;
    // The server's id of each alert's last bubble (0: none yet).
    std::map<Alert, uint> m_ids;
    bool m_failureLogged = false;
    int m_pending = 0;
};
