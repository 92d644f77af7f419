/*
 * Sends each alert as an asynchronous Notify call and keeps the id from the reply, which the next
 * notice of the same alert passes back to replace its bubble. A failed call leaves the stored ids
 * alone.
 */
#include "runner/window/DesktopNotifier.h"

#include "app/core/LogUtil.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

void DesktopNotifier::notify(Alert alert, const QString &text)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zelvora"));
    // A plate near the dew point and hot water want attention now; the rest can wait to be read.
    const bool urgent = alert == Alert::Condensation || alert == Alert::WaterHot;
    // The notification specification defines urgency as a byte, hence uchar: an int would go out
    // as another D-Bus type. 2 is critical, 1 normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgent ? 2 : 1)));
    const uint replaces = m_ids.count(alert) ? m_ids.at(alert) : 0u;
    // The text is the summary, with an empty body and no actions; -1 leaves the display time to
    // the server.
    call << QString::fromLatin1(kAppName) << replaces << QString::fromLatin1(kAppIcon) << text << QString()
         << QStringList() << hints << int(-1);

    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    ++m_pending;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, alert](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Counted down before the error check, so failed calls do not stay pending.
        --m_pending;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            if (!m_failureLogged) {
                m_failureLogged = true;
                LogUtil::info("alerts: no desktop notifications (" + reply.error().name().toStdString() +
                              "); the tray's tool tip and the log still carry them");
            }
            return;
        }
        m_ids[alert] = reply.value();
    });
}
