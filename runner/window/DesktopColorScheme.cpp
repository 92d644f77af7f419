/*
 * Turns the settings portal's value into a single light-or-dark answer and tells the callback when
 * that answer changes. start() gives the platform's answer first, then subscribes to changes, then
 * sends an asynchronous read. Replies and signals both go through darkFromSetting() into apply(),
 * which drops an answer equal to the last one told. A failed read leaves the last answer standing.
 */
#include "runner/window/DesktopColorScheme.h"

#include "app/core/LogUtil.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPalette>

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, bool platformPrefersDark,
                                       std::function<void(bool dark)> onChange, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_platformDark(platformPrefersDark), m_onChange(std::move(onChange))
{
}

void DesktopColorScheme::start()
{
    apply(std::nullopt);
    if (!m_bus.isConnected())
        return;
    // Only the portal's own name may tell us of a change.
    const bool following =
        m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                      QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    if (!following)
        LogUtil::info("appearance: cannot follow the desktop's colour scheme: " +
                         m_bus.lastError().message().toStdString());
    // Subscribing comes before this read, so a change made while the read is under way still
    // arrives.
    read(QStringLiteral("ReadOne"));
}

void DesktopColorScheme::read(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), method);
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        // The watcher is still emitting its signal here, so it is deleted later, from the event
        // loop.
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            // Portals before version 2 have only Read, which wraps the value once more.
            if (method == QStringLiteral("ReadOne") &&
                reply.error().type() == QDBusError::UnknownMethod)
                read(QStringLiteral("Read"));
            return; // no portal: the platform's answer stays
        }
        QVariant value = reply.value().variant();
        if (value.canConvert<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        apply(darkFromSetting(value));
    });
}

void DesktopColorScheme::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The signal reports other settings too; only a three-argument message about this key goes on.
    if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(kNamespace) ||
        arguments[1].toString() != QLatin1String(kKey))
        return;
    QVariant value = arguments[2];
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    apply(darkFromSetting(value));
}

void DesktopColorScheme::apply(std::optional<bool> fromPortal)
{
    const bool dark = fromPortal.value_or(m_platformDark);
    // m_told lets the first answer through even when it equals m_dark's initial false: a light
    // platform is told once, and a portal value of 2 after it is dropped.
    if (m_told && dark == m_dark)
        return;
    // Stored before the callback runs, so dark() already gives the new answer inside it.
    m_told = true;
    m_dark = dark;
    if (m_onChange)
        m_onChange(dark);
}

std::optional<bool> DesktopColorScheme::darkFromSetting(const QVariant &value)
{
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    // No preference makes apply() use the platform's answer, not the portal's previous one: going
    // from 1 to 0 on a light platform turns dark to light.
    return std::nullopt;
}

bool DesktopColorScheme::paletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}
