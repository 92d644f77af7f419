/*
 * Records which items register and, when asked to follow changes, turns their change signals into
 * property reads whose answers feed the counters. A registration ties the item to its caller's bus
 * name, subscribes to its signals and makes a first read; later signals pass through the two read
 * slots into the same readProperty(). Reads are asynchronous, so the counters move only while the
 * event loop runs.
 */
#include "tests/fakes/trayhost/StatusNotifierHost.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace
{
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
} // namespace

StatusNotifierHost::StatusNotifierHost(QDBusConnection connection, bool readOnChange, QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_readOnChange(readOnChange)
{
}

bool StatusNotifierHost::start()
{
    // The object is exported before the name is requested, so an item that sees the name appear
    // can call it straight away. If the export fails, the name is never requested.
    return m_connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                           QDBusConnection::ExportAllProperties) &&
           m_connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void StatusNotifierHost::RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
{
    // The caller's own bus name, taken from the message. The argument is whatever text the item
    // chose to pass, so signals and reads are addressed by the sender instead.
    const QString sender = message.service();
    m_registrations.append({service, sender});
    m_items << service;
    emit StatusNotifierItemRegistered(service);
    if (!m_readOnChange) {
        return;
    }
    m_connection.connect(sender, kItemPath, kItemInterface, QStringLiteral("NewIcon"), this,
                         SLOT(readIcon(QDBusMessage)));
    m_connection.connect(sender, kItemPath, kItemInterface, QStringLiteral("NewToolTip"), this,
                         SLOT(readToolTip(QDBusMessage)));
    readProperty(sender, QStringLiteral("IconPixmap"));
    readProperty(sender, QStringLiteral("ToolTip"));
}

void StatusNotifierHost::RegisterStatusNotifierHost(const QString &) {}

void StatusNotifierHost::readIcon(const QDBusMessage &signal)
{
    // The signal carries no icon data; its sender tells which item to ask, so one slot serves
    // every item.
    readProperty(signal.service(), QStringLiteral("IconPixmap"));
}

void StatusNotifierHost::readToolTip(const QDBusMessage &signal)
{
    readProperty(signal.service(), QStringLiteral("ToolTip"));
}

void StatusNotifierHost::readProperty(const QString &sender, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        sender, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << name;
    // The host is the parent, so a call still pending when the host goes away is dropped with it;
    // a finished one deletes itself in the handler.
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            return;
        }
        if (name == QLatin1String("ToolTip")) {
            ++m_toolTipReads;
            return;
        }
        // An array of (width, height, ARGB32 bytes).
        const QDBusArgument pixmaps = reply.value().variant().value<QDBusArgument>();
        pixmaps.beginArray();
        while (!pixmaps.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray data;
            pixmaps.beginStructure();
            pixmaps >> width >> height >> data;
            pixmaps.endStructure();
            // Sums every size in the answer: 16x16 and 32x32 pixmaps add 1024 + 4096 = 5120 bytes,
            // yet count as one icon read.
            m_iconBytes += data.size();
        }
        pixmaps.endArray();
        ++m_iconReads;
    });
}
