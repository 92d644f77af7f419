/*
 * Probes the system bus for a usable Bluetooth adapter and builds the BlueZ radio. The probe
 * blocks for one D-Bus call and reads the nested reply by hand, while the factory sets the backend
 * variable before it constructs the radio, so that the choice is in place by then.
 */
#include "plugin/bluez/BluezRadioFactory.h"

#include "plugin/bluez/BluezDbus.h"
#include "plugin/bluez/BluezRadio.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace
{
constexpr int kAdapterQueryTimeoutMs = 300;
} // namespace

void preferBluezDbusBackend()
{
    if (qEnvironmentVariableIsEmpty("BLUETOOTH_FORCE_DBUS_LE_VERSION"))
        qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", "5.42");
}

bool bluezAdapterPresent()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    // Waited for, so bounded tightly: a hanging bluetoothd must not hold up the start of the program.
    const QDBusMessage call =
        bluez::call(QStringLiteral("/"), bluez::kObjectManager, QStringLiteral("GetManagedObjects"));
    const QDBusMessage answer = bus.call(call, QDBus::Block, kAdapterQueryTimeoutMs);
    // A timeout or D-Bus error arrives as a message of another type. Matching the signature
    // guarantees that constFirst() has an argument and that it nests the way the walk below reads
    // it.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.signature() != QLatin1String("a{oa{sa{sv}}}"))
        return false;
    // Walks a{oa{sa{sv}}} by hand: only the interface names matter here.
    const QDBusArgument objects = answer.arguments().constFirst().value<QDBusArgument>();
    bool found = false;
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        objects.beginMapEntry();
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            QString interface;
            QVariantMap properties;
            objects.beginMapEntry();
            objects >> interface >> properties;
            objects.endMapEntry();
            // The walk goes on after a match, so each begin call still meets its end call.
            if (interface == QLatin1String("org.bluez.Adapter1"))
                found = true;
        }
        objects.endMap();
        objects.endMapEntry();
    }
    objects.endMap();
    return found;
}

std::unique_ptr<Radio> makeBluezRadio()
{
    preferBluezDbusBackend();
    return std::make_unique<BluezRadio>();
}
