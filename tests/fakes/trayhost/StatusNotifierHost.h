#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

// A desktop panel's side of the StatusNotifierItem protocol on a session bus: the watcher items register
// with, and a host that reads a registered item's icon and tool tip again each time the item announces a
// change, as panels do. Exported at /StatusNotifierWatcher as "org.kde.StatusNotifierWatcher".
class StatusNotifierHost : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // readOnChange: follow each item's NewIcon and NewToolTip with reads of IconPixmap and ToolTip.
    StatusNotifierHost(QDBusConnection connection, bool readOnChange, QObject *parent = nullptr);

    // Exports the watcher and takes its well-known name. Items look for it once, when they are made, so
    // this comes first. False when the object or the name cannot be had.
    bool start();

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

    // (service, sender) of every registration.
    const QList<QPair<QString, QString>> &registrations() const { return m_registrations; }
    // Answers read so far: icons (with their pixmap bytes) and tool tips.
    int iconReads() const { return m_iconReads; }
    qint64 iconBytes() const { return m_iconBytes; }
    int toolTipReads() const { return m_toolTipReads; }

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message);
    void RegisterStatusNotifierHost(const QString &service);

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private slots:
    void readIcon(const QDBusMessage &signal);
    void readToolTip(const QDBusMessage &signal);

private:
    void readProperty(const QString &sender, const QString &name);

    QDBusConnection m_connection;
    bool m_readOnChange;
    QStringList m_items;
    QList<QPair<QString, QString>> m_registrations;
    int m_iconReads = 0;
    qint64 m_iconBytes = 0;
    int m_toolTipReads = 0;
};
