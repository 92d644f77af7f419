/*
 * Builds the method calls sent to BlueZ, unpacks its nested object list into ordinary maps, and
 * turns errors, UUIDs and addresses into the text and paths the radio uses. A GetManagedObjects
 * answer goes through managedObjects(), which turns away errors and other signatures before the
 * two readers walk it. The functions keep no state between calls.
 */
#include "plugin/bluez/BluezDbus.h"

#include "plugin/host/SystemLog.h"

#include <QDBusArgument>
#include <QDBusObjectPath>

namespace bluez
{

void log(const std::string &line)
{
    SystemLog::write("BlueZ: " + line);
}

std::string errorText(const QDBusError &error)
{
    return (error.name() + QStringLiteral(": ") + error.message()).toStdString();
}

QDBusMessage call(const QString &path, const QString &interface, const QString &method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    // A bluetoothd that was stopped stays stopped; we only talk to one that runs.
    message.setAutoStartService(false);
    return message;
}

Interfaces readInterfaces(const QDBusArgument &argument)
{
    Interfaces interfaces;
    // Reading moves a cursor through the argument, so each begin needs its matching end, and key
    // and value are taken in the order they were sent.
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QVariantMap properties;
        argument.beginMapEntry();
        argument >> name >> properties;
        argument.endMapEntry();
        interfaces.emplace(name, properties);
    }
    argument.endMap();
    return interfaces;
}

ManagedObjects readManagedObjects(const QDBusArgument &argument)
{
    ManagedObjects objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        // The inner map is read before the entry is closed, from where the path ended.
        objects.emplace(path.path(), readInterfaces(argument));
        argument.endMapEntry();
    }
    argument.endMap();
    return objects;
}

bool managedObjects(const QDBusMessage &answer, ManagedObjects &objects, std::string &why)
{
    if (answer.type() == QDBusMessage::ErrorMessage) {
        why = "BlueZ does not answer on the system bus (" + errorText(QDBusError(answer)) + ")";
        return false;
    }
    // The readers do not check types themselves, so the exact shape is settled here.
    if (answer.signature() != QLatin1String("a{oa{sa{sv}}}")) {
        why = "BlueZ answered the object list with signature " + answer.signature().toStdString();
        return false;
    }
    objects = readManagedObjects(answer.arguments().value(0).value<QDBusArgument>());
    return true;
}

std::string uuidText(const QBluetoothUuid &uuid)
{
    bool shortForm = false;
    // Padded to four digits: 0x2a becomes "002A".
    const quint16 value = uuid.toUInt16(&shortForm);
    if (shortForm)
        return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper().toStdString();
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool sameUuid(const std::string &a, const std::string &b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

QString devicePath(const QString &adapterPath, const QString &address)
{
    return adapterPath + QStringLiteral("/dev_") +
           QString(address).replace(QLatin1Char(':'), QLatin1Char('_'));
}

} // namespace bluez
