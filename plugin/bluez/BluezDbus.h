#pragma once

#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

#include <map>
#include <string>

class QDBusArgument;

// What the BlueZ radio's parts share: BlueZ's names on the bus, the log, and calls that never start a
// bluetoothd that was stopped on purpose.
namespace bluez
{
inline const QString kService = QStringLiteral("org.bluez");
inline const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
inline const QString kDevice = QStringLiteral("org.bluez.Device1");
inline const QString kGattService = QStringLiteral("org.bluez.GattService1");

// Interfaces and their properties of one object, and the objects of GetManagedObjects by path (ordered, so
// hci0 comes before hci1).
using Interfaces = std::map<QString, QVariantMap>;
using ManagedObjects = std::map<QString, Interfaces>;

// One line "BlueZ: …" in the system log.
void log(const std::string &line);
std::string errorText(const QDBusError &error);

// A method call on org.bluez that does not ask the bus to start bluetoothd.
QDBusMessage call(const QString &path, const QString &interface, const QString &method);

// Read by hand: declaring our own meta-types for these maps would rename the types Qt Bluetooth registers for
// the same C++ types, and its signal subscriptions (InterfacesAdded among them) would then never match.
Interfaces readInterfaces(const QDBusArgument &argument);
ManagedObjects readManagedObjects(const QDBusArgument &argument);
// The objects of a GetManagedObjects answer; false when the answer is an error or of another shape.
bool managedObjects(const QDBusMessage &answer, ManagedObjects &objects, std::string &why);

// "AE10" for 16-bit identifiers, the upper-case hyphenated form otherwise.
std::string uuidText(const QBluetoothUuid &uuid);
bool sameUuid(const std::string &a, const std::string &b);

// BlueZ names device objects after the address: /org/bluez/hci0/dev_C0_FF_EE_00_00_01.
QString devicePath(const QString &adapterPath, const QString &address);
} // namespace bluez
