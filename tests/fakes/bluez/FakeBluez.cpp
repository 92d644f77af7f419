/*
 * Plays the part of bluetoothd on a D-Bus connection, with simulated cooling units behind it as
 * Bluetooth LE devices. Method calls arrive in handleMessage(), which routes them by object path
 * and answers from one object store, m_objects; the helpers that change the store also send the
 * matching D-Bus signal, so clients and store stay in step. Connecting and resolving services run
 * on delayed timers, and each unit's linkEpoch tells such a timer whether its attempt has been
 * overtaken. A periodic tick() advances the units, turns their frames into Value notifications and
 * lets the signal strength wander while somebody is discovering.
 */
#include "tests/fakes/bluez/FakeBluez.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTextStream>

#include <algorithm>
#include <array>

using InterfaceList = QMap<QString, QVariantMap>;
using ManagedObjectList = QMap<QDBusObjectPath, InterfaceList>;
// Placed before the unnamed namespace because the macro specialises a Qt template and has to be
// used at global scope.
Q_DECLARE_METATYPE(InterfaceList)
Q_DECLARE_METATYPE(ManagedObjectList)

namespace
{
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kService = QStringLiteral("org.bluez.GattService1");
const QString kCharacteristic = QStringLiteral("org.bluez.GattCharacteristic1");
const QString kDescriptor = QStringLiteral("org.bluez.GattDescriptor1");
const QString kAgentManager = QStringLiteral("org.bluez.AgentManager1");
const QString kProfileManager = QStringLiteral("org.bluez.ProfileManager1");

// Full 128-bit lower-case text, since these go out unchanged as UUID properties; the first three
// belong to the unit's own service, the others are standard Bluetooth attribute numbers.
const QString kUnitService = QStringLiteral("0000ae00-0000-1000-8000-00805f9b34fb");
const QString kWriteCharacteristic = QStringLiteral("0000ae10-0000-1000-8000-00805f9b34fb");
const QString kNotifyCharacteristic = QStringLiteral("0000ae02-0000-1000-8000-00805f9b34fb");
const QString kClientConfiguration = QStringLiteral("00002902-0000-1000-8000-00805f9b34fb");
const QString kGenericAttribute = QStringLiteral("00001801-0000-1000-8000-00805f9b34fb");
const QString kServiceChanged = QStringLiteral("00002a05-0000-1000-8000-00805f9b34fb");

// Sent as the D-Bus error name, which is what a client can test for; the text passed to
// replyError() beside it is free wording.
const QString kErrorFailed = QStringLiteral("org.bluez.Error.Failed");
const QString kErrorNotReady = QStringLiteral("org.bluez.Error.NotReady");
const QString kErrorInProgress = QStringLiteral("org.bluez.Error.InProgress");
const QString kErrorNotSupported = QStringLiteral("org.bluez.Error.NotSupported");
const QString kErrorNotPermitted = QStringLiteral("org.bluez.Error.NotPermitted");
const QString kErrorNotConnected = QStringLiteral("org.bluez.Error.NotConnected");
const QString kErrorDoesNotExist = QStringLiteral("org.bluez.Error.DoesNotExist");
const QString kErrorInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kErrorUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kErrorUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
const QString kErrorReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");

// Steps of the signal-strength wander, in dBm; the walk stays within a few dBm of the unit's base.
constexpr std::array<int, 8> kDrift{2, -1, 3, -2, -3, 1, -2, 2};
// The steps of kDrift add up to zero, so an unpinned unit is back at its base after eight of them.
// Their running sum goes 2, 1, 4, 2, -1, 0, -2, 0, a span of six, so a walk that begins at any
// step stays within this limit; the clamp in tick() matters if the table changes.
constexpr int kMaxDrift = 6;
constexpr int kFirstAdvertisementMs = 50;

// BlueZ publishes RSSI as a signed 16-bit number. A plain int would be marshalled as a 32-bit
// D-Bus type, which a client expecting the real signature would not accept as the same thing.
QVariant rssiValue(int rssi)
{
    return QVariant::fromValue(static_cast<qint16>(rssi));
}

// D-Bus has a separate type for object paths, so a reference to another object must not go out as
// an ordinary string.
QVariant path(const QString &p)
{
    return QVariant::fromValue(QDBusObjectPath(p));
}

// The protocol follows from the name: a name that begins with CoolingUnit::oldProtocolName gets
// the old one, any other name, an empty one included, the new one. The index varies the preset, so
// index 2 asks for standardOldProtocol(9) or standardNewProtocol(5). The preset's name is then
// replaced by the full text.
CoolingUnit::Settings settingsFor(const QString &name, std::size_t index)
{
    const std::string text = name.toStdString();
    const bool oldProtocol = text.rfind(CoolingUnit::oldProtocolName, 0) == 0;
    CoolingUnit::Settings s = oldProtocol ? CoolingUnit::standardOldProtocol(7 + index)
                                          : CoolingUnit::standardNewProtocol(3 + index);
    s.name = text;
    return s;
}
} // namespace

// Exports the fixed objects, creates the units and starts the clock. The units are not on the bus
// yet: a device object appears when advertise() first runs for it, as it would after being heard
// over the air.
FakeBluez::FakeBluez(QDBusConnection connection, Options options, QObject *parent)
    : QDBusVirtualObject(parent), m_connection(std::move(connection)), m_options(std::move(options)),
      m_powered(m_options.powered)
{
    // QtDBus can marshal these container types only once they are registered, so this precedes the
    // first exportObject(), whose signal already carries an InterfaceList. The list of byte arrays
    // is for the Writes reply.
    qDBusRegisterMetaType<InterfaceList>();
    qDBusRegisterMetaType<ManagedObjectList>();
    qDBusRegisterMetaType<QList<QByteArray>>();

    m_clientWatcher = new QDBusServiceWatcher(this);
    m_clientWatcher->setConnection(m_connection);
    m_clientWatcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(m_clientWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
                     [this](const QString &client) {
                         // A client that leaves the bus ends its discovery session, as with bluetoothd.
                         m_clientWatcher->removeWatchedService(client);
                         // There is no call to answer here, hence the null pointer; the client is
                         // already gone.
                         stopDiscovery(client, nullptr);
                     });

    // Both interfaces have methods but no properties, hence the empty maps; they still have to be
    // listed for clients that look for them in GetManagedObjects.
    exportObject(QStringLiteral("/org/bluez"), {{kAgentManager, {}}, {kProfileManager, {}}});
    // Without an adapter the path is simply absent from the store: calls to it end in
    // UnknownObject, and setProperty() on it does nothing.
    if (m_options.adapter) {
        exportObject(adapterPath,
                     {{kAdapter,
                       {{QStringLiteral("Address"), QStringLiteral("00:1A:7D:5A:00:01")},
                        {QStringLiteral("AddressType"), QStringLiteral("public")},
                        {QStringLiteral("Name"), QStringLiteral("zelvora-fake")},
                        {QStringLiteral("Alias"), QStringLiteral("zelvora-fake")},
                        {QStringLiteral("Class"), QVariant::fromValue<quint32>(0)},
                        {QStringLiteral("Powered"), m_powered},
                        {QStringLiteral("Discoverable"), false},
                        {QStringLiteral("DiscoverableTimeout"), QVariant::fromValue<quint32>(180)},
                        {QStringLiteral("Pairable"), false},
                        {QStringLiteral("PairableTimeout"), QVariant::fromValue<quint32>(0)},
                        {QStringLiteral("Discovering"), false},
                        {QStringLiteral("UUIDs"), QStringList()},
                        {QStringLiteral("Modalias"), QStringLiteral("usb:v1D6Bp0246d0542")}}}});
    }

    std::size_t index = 0;
    for (const UnitSpec &spec : m_options.units) {
        // Each unit lives on the heap and stays in m_units, so the references that the connect
        // timers capture remain valid.
        auto u = std::make_unique<Unit>();
        u->name = spec.name;
        u->fault = spec.fault;
        // Numbered from one in two decimal digits: index 0 gives C0:FF:EE:00:00:01, whose object
        // path below ends in dev_C0_FF_EE_00_00_01. The address is copied for the path because
        // replace() edits its string in place.
        u->address = QStringLiteral("C0:FF:EE:00:00:%1").arg(index + 1, 2, 10, QLatin1Char('0'));
        u->path = QStringLiteral("%1/dev_%2")
                      .arg(QLatin1String(adapterPath), QString(u->address).replace(':', '_'));
        CoolingUnit::Settings settings = settingsFor(spec.name, index);
        settings.notifyIntervalMs = m_options.notifyIntervalMs;
        u->unit = std::make_unique<CoolingUnit>(settings);
        // Later units are weaker by 9 dBm each: -48, -57, -66 and so on, which gives clients a
        // stable order to sort by at the start.
        u->baseRssi = -48 - static_cast<int>(index) * 9;
        u->rssi = u->baseRssi;
        // Starting three steps further along kDrift for each unit keeps their signal strengths
        // from rising and falling together.
        u->driftStep = static_cast<unsigned>(index) * 3;
        m_units.push_back(std::move(u));
        ++index;
    }

    // Time is measured by the clock rather than by counting timer shots, so a late shot makes one
    // longer step instead of slowing the units down.
    m_clock.start();
    m_tickTimer.setInterval(20);
    QObject::connect(&m_tickTimer, &QTimer::timeout, this, [this] { tick(); });
    m_tickTimer.start();
}

FakeBluez::~FakeBluez() = default;

// An empty text means no fault, while an unknown one yields nullopt, so the caller can reject a
// misspelling. SetFault with its second argument left out therefore clears the fault.
std::optional<FakeBluez::Fault> FakeBluez::faultFromText(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("none"))
        return Fault::None;
    if (text == QLatin1String("connect-error"))
        return Fault::ConnectError;
    if (text == QLatin1String("never-resolve"))
        return Fault::NeverResolve;
    if (text == QLatin1String("write-error"))
        return Fault::WriteError;
    if (text == QLatin1String("notify-error"))
        return Fault::NotifyError;
    return std::nullopt;
}

// ---- object store -----------------------------------------------------------------------------------------

void FakeBluez::exportObject(const QString &objectPath, const QMap<QString, QVariantMap> &interfaces)
{
    // An object already stored under this path is replaced as a whole, properties included.
    m_objects[objectPath] = interfaces;
    // The signal comes from the root path because that is where the ObjectManager interface is
    // offered, not from the object itself.
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"));
    signal << QVariant::fromValue(QDBusObjectPath(objectPath))
           << QVariant::fromValue(InterfaceList(interfaces));
    m_connection.send(signal);
}

// Removes this one object and announces which interfaces went with it; an unknown path is ignored
// without a signal. Children are left alone, so a caller that drops a subtree uses
// removeObjectsUnder().
void FakeBluez::removeObject(const QString &objectPath)
{
    auto it = m_objects.find(objectPath);
    if (it == m_objects.end())
        return;
    // Copied before the erase, which invalidates the iterator, because the signal still needs the
    // names.
    const QStringList interfaces = it->second.keys();
    m_objects.erase(it);
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"));
    signal << QVariant::fromValue(QDBusObjectPath(objectPath)) << interfaces;
    m_connection.send(signal);
}

void FakeBluez::removeObjectsUnder(const QString &prefix)
{
    // Deepest first, as bluetoothd tears a GATT tree down.
    std::vector<QString> doomed;
    // Paths are gathered first, since removeObject() erases from the very map this loop walks.
    for (const auto &[p, interfaces] : m_objects) {
        // The added slash leaves out the object at the prefix itself, so the device survives when
        // its GATT tree goes, and a sibling whose path merely starts with the same characters is
        // not caught.
        if (p.startsWith(prefix + QLatin1Char('/')))
            doomed.push_back(p);
    }
    // A child's path is its parent's path plus more text and so compares greater; descending order
    // puts .../char0002/desc0004 ahead of .../char0002.
    std::sort(doomed.begin(), doomed.end(), [](const QString &a, const QString &b) { return a > b; });
    for (const QString &p : doomed)
        removeObject(p);
}

// Stores a value and tells clients about it. A missing object or interface is ignored, which lets
// callers update an adapter or device that may not be exported.
void FakeBluez::setProperty(const QString &objectPath, const QString &interface, const QString &name,
                            const QVariant &value)
{
    auto it = m_objects.find(objectPath);
    if (it == m_objects.end() || !it->second.contains(interface))
        return;
    QVariantMap &props = it->second[interface];
    // Value changes are notifications: they go out even when the bytes repeat.
    if (props.value(name) == value && name != QLatin1String("Value"))
        return;
    // A property that did not exist before read as an invalid QVariant in the comparison, so its
    // first value is announced too.
    props.insert(name, value);
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, kProperties, QStringLiteral("PropertiesChanged"));
    // The signal carries the changed properties with their values, then the names of those without
    // one; here there is just the single change.
    signal << interface << QVariantMap{{name, value}} << QStringList();
    m_connection.send(signal);
}

// Takes a property away altogether, unlike setting it to an empty value. Removing one that is not
// there sends nothing, because remove() then reports zero.
void FakeBluez::removeProperty(const QString &objectPath, const QString &interface, const QString &name)
{
    auto it = m_objects.find(objectPath);
    if (it == m_objects.end() || !it->second.contains(interface) || !it->second[interface].remove(name))
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, kProperties, QStringLiteral("PropertiesChanged"));
    // The name travels in the list of invalidated properties, since there is no new value to send.
    signal << interface << QVariantMap() << QStringList{name};
    m_connection.send(signal);
}

// Gives an invalid QVariant when the object, interface or property is missing, which a caller
// using toBool() reads as false.
QVariant FakeBluez::property(const QString &objectPath, const QString &interface, const QString &name) const
{
    auto it = m_objects.find(objectPath);
    if (it == m_objects.end())
        return {};
    return it->second.value(interface).value(name);
}

void FakeBluez::reply(const QDBusMessage &call, const QList<QVariant> &arguments)
{
    // A caller may flag its message as needing no reply; answering anyway would put an unexpected
    // message on the bus.
    if (call.isReplyRequired())
        m_connection.send(call.createReply(arguments));
}

void FakeBluez::replyError(const QDBusMessage &call, const QString &name, const QString &text)
{
    if (m_options.verbose)
        QTextStream(stderr) << "  -> " << name << ": " << text << '\n';
    if (call.isReplyRequired())
        m_connection.send(call.createErrorReply(name, text));
}

// ---- dispatch ---------------------------------------------------------------------------------------------

QString FakeBluez::introspect(const QString &objectPath) const
{
    QString xml;
    auto it = m_objects.find(objectPath);
    if (it != m_objects.end()) {
        // Interfaces are listed by name alone, without their methods or properties.
        for (const QString &interface : it->second.keys())
            xml += QStringLiteral("<interface name=\"%1\"/>\n").arg(interface);
    }
    // The root has no entry in the store, so its one interface is added by hand.
    if (objectPath == QLatin1String("/"))
        xml += QStringLiteral("<interface name=\"%1\"/>\n").arg(kObjectManager);
    // Child nodes, so that introspecting tools can walk the tree.
    const QString prefix = objectPath.endsWith(QLatin1Char('/')) ? objectPath : objectPath + QLatin1Char('/');
    QStringList children;
    for (const auto &[p, interfaces] : m_objects) {
        if (!p.startsWith(prefix))
            continue;
        // Keeps the first path element below the prefix. From "/", the object "/org/bluez" yields
        // "org", although no object is stored at "/org"; the check below drops the repeats that
        // objects sharing a branch produce.
        const QString child = p.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        if (!child.isEmpty() && !children.contains(child))
            children << child;
    }
    for (const QString &child : children)
        xml += QStringLiteral("<node name=\"%1\"/>\n").arg(child);
    return xml;
}

// Returning true tells QtDBus that the call has been dealt with, which includes calls answered
// with an error or put off until later; false leaves it to QtDBus. The order matters: the control
// path and the Properties interface are taken out before calls are matched to objects.
bool FakeBluez::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString &objectPath = message.path();
    const QString &interface = message.interface();
    const QString &member = message.member();
    if (m_options.verbose)
        QTextStream(stderr) << message.service() << ' ' << objectPath << ' ' << interface << '.' << member
                            << '\n';

    if (interface == kIntrospectable)
        return false; // QtDBus answers from introspect()
    if (objectPath == QLatin1String(controlPath))
        return handleControl(message);
    if (interface == kProperties)
        return handleProperties(message);
    // From here on the path and the member decide. The interface name is not compared, and D-Bus
    // allows a caller to leave it out.
    if (objectPath == QLatin1String("/") && member == QLatin1String("GetManagedObjects")) {
        // Sends the whole store in one reply, so a client that starts late learns of objects whose
        // InterfacesAdded it missed.
        ManagedObjectList objects;
        for (const auto &[p, interfaces] : m_objects)
            objects.insert(QDBusObjectPath(p), interfaces);
        reply(message, {QVariant::fromValue(objects)});
        return true;
    }
    if (objectPath == QLatin1String("/org/bluez") && m_objects.count(objectPath)) {
        // Agents and profiles are accepted and never used: this adapter pairs with nothing.
        static const QStringList accepted{QStringLiteral("RegisterAgent"), QStringLiteral("UnregisterAgent"),
                                          QStringLiteral("RequestDefaultAgent"),
                                          QStringLiteral("RegisterProfile"),
                                          QStringLiteral("UnregisterProfile")};
        if (accepted.contains(member))
            reply(message);
        else
            replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + member);
        return true;
    }
    if (objectPath == QLatin1String(adapterPath) && m_objects.count(objectPath)) {
        handleAdapter(message);
        return true;
    }
    for (const auto &u : m_units) {
        // A unit that has not been heard, or that was removed, does not exist for clients, so a
        // call to its path falls through to UnknownObject.
        if (!u->exported)
            continue;
        if (objectPath == u->path) {
            handleDevice(*u, message);
            return true;
        }
        // GATT objects are in the store only between resolveServices() and linkDown(), so a call
        // before or after that also ends in UnknownObject.
        if (objectPath.startsWith(u->path + QLatin1Char('/')) && m_objects.count(objectPath)) {
            handleGatt(*u, message);
            return true;
        }
    }
    replyError(message, kErrorUnknownObject, QStringLiteral("No such object ") + objectPath);
    return true;
}

// Serves property access for stored objects straight from the store; the handlers for adapter,
// device and GATT calls are not involved. Each path through it answers the call, so it returns
// true throughout.
bool FakeBluez::handleProperties(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    auto it = m_objects.find(message.path());
    if (it == m_objects.end()) {
        replyError(message, kErrorUnknownObject, QStringLiteral("No such object ") + message.path());
        return true;
    }
    // A missing argument reads as an invalid QVariant and becomes an empty interface name, which
    // fails the lookups below instead of reading past the list.
    const QString interface = args.value(0).toString();
    if (message.member() == QLatin1String("GetAll")) {
        if (!it->second.contains(interface)) {
            replyError(message, kErrorInvalidArgs, QStringLiteral("No such interface ") + interface);
            return true;
        }
        reply(message, {it->second.value(interface)});
        return true;
    }
    const QString name = args.value(1).toString();
    // Applies to Get and Set alike: Set cannot create a property. It is also what a client gets
    // for RSSI after updateDiscovering() has removed it.
    if (!it->second.contains(interface) || !it->second.value(interface).contains(name)) {
        replyError(message, kErrorInvalidArgs, QStringLiteral("No such property '%1'").arg(name));
        return true;
    }
    if (message.member() == QLatin1String("Get")) {
        // Get is declared to return a D-Bus variant, so the value needs this wrapper; GetAll above
        // returns a plain map.
        reply(message, {QVariant::fromValue(QDBusVariant(it->second.value(interface).value(name)))});
        return true;
    }
    if (message.member() == QLatin1String("Set")) {
        // The new value arrives wrapped in a D-Bus variant and is unwrapped before it is stored or
        // tested.
        const QVariant value = qvariant_cast<QDBusVariant>(args.value(2)).variant();
        // Power has consequences beyond the stored value, so it goes through setPowered(), which
        // closes links, ends discovery and publishes the property itself.
        if (interface == kAdapter && name == QLatin1String("Powered")) {
            setPowered(value.toBool());
            reply(message);
        } else if ((interface == kAdapter &&
                    (name == QLatin1String("Discoverable") || name == QLatin1String("Pairable") ||
                     name == QLatin1String("Alias") || name == QLatin1String("DiscoverableTimeout") ||
                     name == QLatin1String("PairableTimeout"))) ||
                   (interface == kDevice && name == QLatin1String("Alias"))) {
            setProperty(message.path(), interface, name, value);
            reply(message);
        } else {
            replyError(message, kErrorReadOnly, QStringLiteral("Property '%1' is not writable").arg(name));
        }
        return true;
    }
    replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + message.member());
    return true;
}

// Lets a test in another process steer the fake over the bus. Members that concern the fake as a
// whole come first; the rest act on one unit.
bool FakeBluez::handleControl(const QDBusMessage &message)
{
    const QString &member = message.member();
    const QList<QVariant> args = message.arguments();
    if (member == QLatin1String("SetPowered")) {
        setPowered(args.value(0).toBool());
        reply(message);
        return true;
    }
    if (member == QLatin1String("SetBehaviour")) {
        if (!setBehaviour(args.value(0).toString(), args.value(1).toBool()))
            replyError(message, kErrorInvalidArgs,
                       QStringLiteral("Unknown behaviour ") + args.value(0).toString());
        else
            reply(message);
        return true;
    }
    if (member == QLatin1String("Connected")) {
        QStringList connected;
        for (const auto &u : m_units) {
            if (u->connected)
                connected << u->address;
        }
        reply(message, {connected});
        return true;
    }
    if (member == QLatin1String("Addresses")) {
        QStringList addresses;
        for (const auto &u : m_units)
            addresses << u->address;
        reply(message, {addresses});
        return true;
    }
    // The remaining members name their unit by address in the first argument, so the lookup
    // precedes the check of the member itself.
    Unit *unit = unitByAddress(args.value(0).toString());
    if (!unit) {
        replyError(message, kErrorDoesNotExist, QStringLiteral("No unit ") + args.value(0).toString());
        return true;
    }
    if (member == QLatin1String("SetRssi")) {
        unit->rssi = args.value(1).toInt();
        // Pinning stops the wander in tick(), so the value that a test sets stays put.
        unit->rssiPinned = true;
        // Clients hear of the new strength at once only while somebody is discovering. Otherwise
        // it waits in the unit and goes out with the next advertisement.
        if (unit->exported && !m_discoveryClients.isEmpty() && advertising(*unit))
            setProperty(unit->path, kDevice, QStringLiteral("RSSI"), rssiValue(unit->rssi));
        reply(message);
    } else if (member == QLatin1String("DropLink")) {
        // Succeeds for a unit without a link too, because linkDown() then does nothing; a
        // connection attempt still under way is not affected.
        linkDown(*unit, QStringLiteral("link lost"));
        reply(message);
    } else if (member == QLatin1String("Writes")) {
        // The accepted writes in the order they came, from all links so far; a write refused by
        // handleGatt() is not among them.
        QList<QByteArray> writes(unit->writes.begin(), unit->writes.end());
        reply(message, {QVariant::fromValue(writes)});
    } else if (member == QLatin1String("SetFault")) {
        const std::optional<Fault> fault = faultFromText(args.value(1).toString());
        if (!fault) {
            replyError(message, kErrorInvalidArgs,
                       QStringLiteral("Unknown fault ") + args.value(1).toString());
            return true;
        }
        // Takes effect when the fault is next looked at. ConnectError is read as the connect delay
        // runs out, so setting it can still fail an attempt that is already waiting.
        unit->fault = *fault;
        reply(message);
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + member);
    }
    return true;
}

void FakeBluez::handleAdapter(const QDBusMessage &message)
{
    const QString &member = message.member();
    // On an incoming call this is the sender's bus name, and it serves as the identity of its
    // discovery session.
    const QString client = message.service();
    if (member == QLatin1String("StartDiscovery")) {
        startDiscovery(client, message);
    } else if (member == QLatin1String("StopDiscovery")) {
        stopDiscovery(client, &message);
    } else if (member == QLatin1String("SetDiscoveryFilter")) {
        // The filter's contents are accepted but not applied: discovery reports units regardless
        // of it.
        if (!m_powered)
            replyError(message, kErrorNotReady, QStringLiteral("Resource Not Ready"));
        else
            reply(message);
    } else if (member == QLatin1String("GetDiscoveryFilters")) {
        reply(message,
              {QStringList{QStringLiteral("UUIDs"), QStringLiteral("RSSI"), QStringLiteral("Pathloss"),
                           QStringLiteral("Transport"), QStringLiteral("DuplicateData")}});
    } else if (member == QLatin1String("RemoveDevice")) {
        const QString devicePath = qvariant_cast<QDBusObjectPath>(message.arguments().value(0)).path();
        Unit *unit = unitAt(devicePath);
        if (!unit || !unit->exported) {
            replyError(message, kErrorDoesNotExist, QStringLiteral("Does Not Exist"));
            return;
        }
        // Closing the link first takes the GATT objects away while the device is still there, so
        // clients see children go before their parent.
        if (unit->connected)
            linkDown(*unit, QStringLiteral("device removed"));
        removeObject(unit->path);
        // The unit itself lives on; with the flag cleared, its next advertisement exports a fresh
        // device object.
        unit->exported = false;
        reply(message);
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + member);
    }
}

void FakeBluez::handleDevice(Unit &unit, const QDBusMessage &message)
{
    const QString &member = message.member();
    if (member == QLatin1String("Connect")) {
        connectUnit(unit, message);
    } else if (member == QLatin1String("Disconnect")) {
        // A pending attempt is abandoned, an established link is closed; either way the answer comes last.
        for (const QDBusMessage &pending : unit.pendingConnects)
            replyError(pending, kErrorFailed, QStringLiteral("Operation aborted"));
        unit.pendingConnects.clear();
        // Clearing the list is not enough: with a new Connect soon after, the old timer would find
        // a waiting call and answer it too early. The new epoch makes that timer give up.
        ++unit.linkEpoch;
        linkDown(unit, QStringLiteral("disconnect requested"));
        reply(message);
    } else if (member == QLatin1String("Pair") || member == QLatin1String("ConnectProfile") ||
               member == QLatin1String("DisconnectProfile")) {
        replyError(message, kErrorNotSupported, QStringLiteral("Operation is not supported"));
    } else if (member == QLatin1String("CancelPairing")) {
        replyError(message, kErrorDoesNotExist, QStringLiteral("Does Not Exist"));
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + member);
    }
}

void FakeBluez::handleGatt(Unit &unit, const QDBusMessage &message)
{
    const QString &objectPath = message.path();
    const QString &member = message.member();
    const QList<QVariant> args = message.arguments();
    if (!unit.connected) {
        replyError(message, kErrorNotConnected, QStringLiteral("Not Connected"));
        return;
    }
    if (objectPath == writePath(unit) && member == QLatin1String("WriteValue")) {
        const QByteArray value = args.value(0).toByteArray();
        // A nested map arrives as an undecoded QDBusArgument, so it needs qdbus_cast to become a
        // usable map. Leaving out the type option counts as a write with response.
        const QVariantMap options = qdbus_cast<QVariantMap>(args.value(1));
        // The characteristic takes writes with response only, as the unit's does.
        const QString type = options.value(QStringLiteral("type"), QStringLiteral("request")).toString();
        if (type != QLatin1String("request")) {
            replyError(message, kErrorNotSupported,
                       QStringLiteral("Write type '%1' is not supported").arg(type));
            return;
        }
        if (unit.fault == Fault::WriteError) {
            replyError(message, kErrorFailed, QStringLiteral("Operation failed with ATT error: 0x0e"));
            return;
        }
        // The write is recorded and handed to the unit before the reply. What the unit produces in
        // return is collected by tick(), so its notifications follow the reply to the write.
        unit.writes.push_back(value);
        unit.unit->receive(std::vector<std::uint8_t>(value.begin(), value.end()));
        reply(message);
        return;
    }
    if (objectPath == notifyPath(unit) && member == QLatin1String("StartNotify")) {
        if (unit.fault == Fault::NotifyError) {
            replyError(message, kErrorFailed, QStringLiteral("Operation failed with ATT error: 0x0e"));
            return;
        }
        // A repeated StartNotify is answered with success as well, but does not start another
        // session, because setNotifying() ignores a state it is already in.
        setNotifying(unit, true);
        reply(message);
        return;
    }
    if (objectPath == notifyPath(unit) && member == QLatin1String("StopNotify")) {
        setNotifying(unit, false);
        reply(message);
        return;
    }
    if (member == QLatin1String("ReadValue")) {
        if (objectPath == descriptorPath(unit)) {
            // Computed from the live state rather than from the stored Value property, which stays
            // empty. The configuration is a little-endian 16-bit field with notifications in bit
            // 0, hence 01 00 when on.
            reply(message, {unit.notifying ? QByteArray::fromHex("0100") : QByteArray::fromHex("0000")});
            return;
        }
        replyError(message, kErrorNotPermitted, QStringLiteral("Read not permitted"));
        return;
    }
    // These are real characteristic or descriptor methods, used here on an object that does not
    // offer them, so the answer differs from the one for an unknown name.
    if (member == QLatin1String("WriteValue") || member == QLatin1String("StartNotify") ||
        member == QLatin1String("AcquireWrite") || member == QLatin1String("AcquireNotify")) {
        replyError(message, kErrorNotSupported, QStringLiteral("Operation is not supported"));
        return;
    }
    replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + member);
}

// ---- behaviour --------------------------------------------------------------------------------------------

void FakeBluez::setPowered(bool on)
{
    if (on == m_powered)
        return;
    // Set before the clean-up, so that updateDiscovering() at the end already works with the new
    // state.
    m_powered = on;
    if (!on) {
        for (const auto &u : m_units) {
            for (const QDBusMessage &pending : u->pendingConnects)
                replyError(pending, kErrorFailed, QStringLiteral("Adapter powered off"));
            u->pendingConnects.clear();
            // Voids connect timers for units that were still connecting; linkDown() returns early
            // for those and would leave their epoch as it was.
            ++u->linkEpoch;
            linkDown(*u, QStringLiteral("adapter powered off"));
        }
        for (const QString &client : std::as_const(m_discoveryClients))
            m_clientWatcher->removeWatchedService(client);
        // Sessions are not restored when power returns: a client has to start discovery again.
        m_discoveryClients.clear();
    }
    // Published after the links are down, so clients see devices disconnect first, then the
    // adapter switch off, then Discovering turn false.
    setProperty(adapterPath, kAdapter, QStringLiteral("Powered"), on);
    updateDiscovering();
}

void FakeBluez::startDiscovery(const QString &client, const QDBusMessage &call)
{
    if (!m_powered) {
        replyError(call, kErrorNotReady, QStringLiteral("Resource Not Ready"));
        return;
    }
    if (m_options.discoveryFails) {
        replyError(call, kErrorFailed, QStringLiteral("Operation failed"));
        return;
    }
    // Each client holds at most one session. A second client may join while the first is active,
    // and the radio then listens until both have stopped.
    if (m_discoveryClients.contains(client)) {
        replyError(call, kErrorInProgress, QStringLiteral("Operation already in progress"));
        return;
    }
    m_discoveryClients.insert(client);
    // Watching the client's bus name means its session also ends if it exits without calling
    // StopDiscovery.
    m_clientWatcher->addWatchedService(client);
    // The caller gets its answer before the change of Discovering is signalled.
    reply(call);
    updateDiscovering();
}

// Ends one client's session. The call is null when the client has left the bus or nobody else
// waits for an answer; with a call, a client that has no session gets an error.
void FakeBluez::stopDiscovery(const QString &client, const QDBusMessage *call)
{
    if (!m_discoveryClients.remove(client)) {
        if (call)
            replyError(*call, kErrorFailed, QStringLiteral("No discovery started"));
        return;
    }
    m_clientWatcher->removeWatchedService(client);
    if (call)
        reply(*call);
    updateDiscovering();
}

// Derives Discovering from the power state and the set of clients, and acts when it changes. With
// clients A and B, stopping A alters nothing; stopping B as well makes the value false.
void FakeBluez::updateDiscovering()
{
    const bool discovering = m_powered && !m_discoveryClients.isEmpty();
    if (!m_objects.count(adapterPath))
        return;
    // Read before the property is overwritten, because the old value tells a start or a stop from
    // a mere change in the set of clients.
    const bool was = property(adapterPath, kAdapter, QStringLiteral("Discovering")).toBool();
    setProperty(adapterPath, kAdapter, QStringLiteral("Discovering"), discovering);
    if (discovering && !was) {
        // Devices are heard a moment after the radio starts listening, not at once.
        QTimer::singleShot(kFirstAdvertisementMs, this, [this] {
            // Checked again because discovery may have been stopped, or the power cut, while this
            // timer was waiting.
            if (m_powered && !m_discoveryClients.isEmpty()) {
                for (const auto &u : m_units) {
                    if (advertising(*u))
                        advertise(*u);
                }
            }
        });
    }
    if (!discovering && was) {
        // Like bluetoothd, forget how strong devices were heard once nobody listens any more; a unit that
        // still advertises while connected keeps a live value.
        for (const auto &u : m_units) {
            if (u->exported && !(u->connected && m_options.advertiseWhileConnected))
                removeProperty(u->path, kDevice, QStringLiteral("RSSI"));
        }
    }
}

// The first advertisement creates the device object; later ones only refresh its signal strength,
// and are silent if that has not changed.
void FakeBluez::advertise(Unit &unit)
{
    if (unit.exported) {
        setProperty(unit.path, kDevice, QStringLiteral("RSSI"), rssiValue(unit.rssi));
        return;
    }
    // A unit without a name gets its address with dashes as Alias, such as C0-FF-EE-00-00-01, and
    // no Name property at all, so clients can be tested against nameless devices.
    QVariantMap device{
        {QStringLiteral("Address"), unit.address},
        {QStringLiteral("AddressType"), QStringLiteral("public")},
        {QStringLiteral("Alias"), unit.name.isEmpty() ? QString(unit.address).replace(':', '-') : unit.name},
        {QStringLiteral("Adapter"), path(adapterPath)},
        {QStringLiteral("Paired"), false},
        {QStringLiteral("Trusted"), false},
        {QStringLiteral("Blocked"), false},
        {QStringLiteral("LegacyPairing"), false},
        {QStringLiteral("RSSI"), rssiValue(unit.rssi)},
        {QStringLiteral("Connected"), unit.connected},
        {QStringLiteral("UUIDs"), QStringList{kUnitService}},
        {QStringLiteral("ServicesResolved"), unit.resolved}};
    if (!unit.name.isEmpty())
        device.insert(QStringLiteral("Name"), unit.name);
    // The flag and the stored object belong together: handleMessage() routes device calls by the
    // flag, and RemoveDevice resets both.
    unit.exported = true;
    exportObject(unit.path, {{kDevice, device}});
}

// Starts a connection attempt whose answer comes later: the call is kept in pendingConnects and
// replied to by a timer. A unit that is already connected answers at once with success.
void FakeBluez::connectUnit(Unit &unit, const QDBusMessage &call)
{
    if (!m_powered) {
        replyError(call, kErrorNotReady, QStringLiteral("Resource Not Ready"));
        return;
    }
    if (unit.connected) {
        reply(call);
        return;
    }
    unit.pendingConnects.push_back(call);
    if (unit.pendingConnects.size() > 1)
        return; // answered with the first one
    // Remembered so that the timers can tell whether a disconnect, a lost link or a power cut has
    // happened since; each of those raises the unit's epoch.
    const quint64 epoch = unit.linkEpoch;
    QTimer::singleShot(m_options.connectDelayMs, this, [this, &unit, epoch] {
        if (unit.linkEpoch != epoch || unit.pendingConnects.empty())
            return;
        std::vector<QDBusMessage> calls;
        // Emptying the list before answering lets a later Connect start an attempt of its own,
        // also after a failed one.
        calls.swap(unit.pendingConnects);
        if (unit.fault == Fault::ConnectError) {
            for (const QDBusMessage &c : calls)
                replyError(c, kErrorFailed, QStringLiteral("le-connection-abort-by-local"));
            return;
        }
        // The state and its signal come before the replies, so a client that has its answer can
        // already rely on Connected.
        unit.connected = true;
        setProperty(unit.path, kDevice, QStringLiteral("Connected"), true);
        for (const QDBusMessage &c : calls)
            reply(c);
        // The link stays up, but no GATT objects appear and ServicesResolved remains false, which
        // leaves a client waiting.
        if (unit.fault == Fault::NeverResolve)
            return;
        // A second wait of the same length: with a delay of 100 ms, Connect is answered after
        // about 100 ms and the services appear after about 200. Connecting does not raise the
        // epoch, so the same value still identifies this link.
        QTimer::singleShot(m_options.connectDelayMs, this, [this, &unit, epoch] {
            if (unit.linkEpoch == epoch && unit.connected)
                resolveServices(unit);
        });
    });
}

// Exports the GATT tree of a connected unit, each parent before its children, so that a client
// following InterfacesAdded finds the object that a new one refers to.
void FakeBluez::resolveServices(Unit &unit)
{
    if (m_options.gattService) {
        // bluetoothd keeps Generic Access to itself but exports the peripheral's Generic Attribute service.
        const QString service = gattServicePath(unit);
        exportObject(service, {{kService,
                                {{QStringLiteral("UUID"), kGenericAttribute},
                                 {QStringLiteral("Primary"), true},
                                 {QStringLiteral("Device"), path(unit.path)}}}});
        // For show only: handleGatt() accepts StartNotify at notifyPath() alone, so subscribing to
        // this characteristic is answered with NotSupported.
        exportObject(service + QStringLiteral("/char0002"),
                     {{kCharacteristic,
                       {{QStringLiteral("UUID"), kServiceChanged},
                        {QStringLiteral("Service"), path(service)},
                        {QStringLiteral("Value"), QByteArray()},
                        {QStringLiteral("Notifying"), false},
                        {QStringLiteral("Flags"), QStringList{QStringLiteral("indicate")}}}}});
        exportObject(service + QStringLiteral("/char0002/desc0004"),
                     {{kDescriptor,
                       {{QStringLiteral("UUID"), kClientConfiguration},
                        {QStringLiteral("Characteristic"), path(service + QStringLiteral("/char0002"))},
                        {QStringLiteral("Value"), QByteArray()}}}});
    }
    exportObject(servicePath(unit), {{kService,
                                      {{QStringLiteral("UUID"), kUnitService},
                                       {QStringLiteral("Primary"), true},
                                       {QStringLiteral("Device"), path(unit.path)}}}});
    exportObject(writePath(unit), {{kCharacteristic,
                                    {{QStringLiteral("UUID"), kWriteCharacteristic},
                                     {QStringLiteral("Service"), path(servicePath(unit))},
                                     {QStringLiteral("Value"), QByteArray()},
                                     {QStringLiteral("Flags"), QStringList{QStringLiteral("write")}}}}});
    exportObject(notifyPath(unit), {{kCharacteristic,
                                     {{QStringLiteral("UUID"), kNotifyCharacteristic},
                                      {QStringLiteral("Service"), path(servicePath(unit))},
                                      {QStringLiteral("Value"), QByteArray()},
                                      {QStringLiteral("Notifying"), false},
                                      {QStringLiteral("Flags"), QStringList{QStringLiteral("notify")}}}}});
    exportObject(descriptorPath(unit), {{kDescriptor,
                                         {{QStringLiteral("UUID"), kClientConfiguration},
                                          {QStringLiteral("Characteristic"), path(notifyPath(unit))},
                                          {QStringLiteral("Value"), QByteArray()}}}});
    // Announced last, because clients take ServicesResolved as the sign that the whole tree can be
    // used.
    unit.resolved = true;
    setProperty(unit.path, kDevice, QStringLiteral("ServicesResolved"), true);
}

// Closes an established link from whichever side; without one it does nothing, so callers need not
// check. The reason appears only in the verbose log.
void FakeBluez::linkDown(Unit &unit, const QString &reason)
{
    if (!unit.connected)
        return;
    if (m_options.verbose)
        QTextStream(stderr) << "  link down " << unit.address << ": " << reason << '\n';
    // Makes a service resolution that is still waiting on its timer give up, even if the unit has
    // reconnected by then.
    ++unit.linkEpoch;
    // Done while the characteristic is still in the store; once the tree is gone, the change of
    // Notifying would be dropped without a signal.
    setNotifying(unit, false);
    unit.resolved = false;
    unit.connected = false;
    setProperty(unit.path, kDevice, QStringLiteral("ServicesResolved"), false);
    removeObjectsUnder(unit.path);
    // Connected turns false after the GATT objects are gone, so a client reacting to it finds none
    // left over. The device object itself stays.
    setProperty(unit.path, kDevice, QStringLiteral("Connected"), false);
}

// Ties the unit's session to the subscription: notifications on begin it, off ends it. The early
// return keeps a repeated request from restarting a running session.
void FakeBluez::setNotifying(Unit &unit, bool on)
{
    if (unit.notifying == on)
        return;
    unit.notifying = on;
    if (on)
        unit.unit->startSession();
    else
        unit.unit->endSession();
    setProperty(notifyPath(unit), kCharacteristic, QStringLiteral("Notifying"), on);
}

void FakeBluez::tick()
{
    const qint64 now = m_clock.elapsed();
    const qint64 elapsed = now - m_lastTick;
    m_lastTick = now;
    for (const auto &u : m_units) {
        u->unit->advance(elapsed);
        // Frames are taken even when nobody is subscribed, and then dropped; left in the unit,
        // they would reach a later subscriber as old news.
        const std::vector<CoolingUnit::Frame> frames = u->unit->takeFrames();
        if (!u->notifying)
            continue;
        for (const CoolingUnit::Frame &frame : frames) {
            const QByteArray value(reinterpret_cast<const char *>(frame.data()),
                                   static_cast<qsizetype>(frame.size()));
            // One signal per frame, also for equal ones in a row, because setProperty() does not
            // suppress a repeated Value.
            setProperty(notifyPath(*u), kCharacteristic, QStringLiteral("Value"), value);
        }
    }
    // The wander shares this timer but has its own, usually longer, interval; it runs on the first
    // tick at which that interval has passed.
    if (now - m_lastDrift < m_options.rssiIntervalMs)
        return;
    m_lastDrift = now;
    // With nobody discovering, the strengths stand still rather than move on unseen.
    if (m_discoveryClients.isEmpty())
        return;
    for (const auto &u : m_units) {
        if (!u->rssiPinned) {
            // The index wraps round the table. The first unit, with base -48 and steps 2, -1 and
            // 3, goes to -46, -47 and -44.
            const int step = kDrift[u->driftStep++ % kDrift.size()];
            u->rssi = std::clamp(u->rssi + step, u->baseRssi - kMaxDrift, u->baseRssi + kMaxDrift);
        }
        if (!advertising(*u))
            continue;
        if (u->exported)
            setProperty(u->path, kDevice, QStringLiteral("RSSI"), rssiValue(u->rssi));
        else
            advertise(*u); // switched on, or back on the air after a link that outlived its client
    }
}

// Switches an option while the fake is running; false means the name is unknown. Nothing is redone
// at once: gatt-service counts from the next resolution of services, and discovery-fails from the
// next StartDiscovery, leaving a running session alone.
bool FakeBluez::setBehaviour(const QString &name, bool on)
{
    if (name == QLatin1String("gatt-service")) {
        m_options.gattService = on;
    } else if (name == QLatin1String("advertise-while-connected")) {
        m_options.advertiseWhileConnected = on;
    } else if (name == QLatin1String("discovery-fails")) {
        m_options.discoveryFails = on;
    } else {
        return false;
    }
    return true;
}

// Finds units that are not exported as well, so RemoveDevice checks the flag itself. The pointer
// is borrowed from m_units; null means no match.
FakeBluez::Unit *FakeBluez::unitAt(const QString &objectPath)
{
    for (const auto &u : m_units) {
        if (u->path == objectPath)
            return u.get();
    }
    return nullptr;
}

// Letter case is ignored, so a test may write the address either way; a missing argument arrives
// as an empty text and matches no unit.
FakeBluez::Unit *FakeBluez::unitByAddress(const QString &address)
{
    for (const auto &u : m_units) {
        if (u->address.compare(address, Qt::CaseInsensitive) == 0)
            return u.get();
    }
    return nullptr;
}
