// zelvora-fake-bluez: stands in for bluetoothd on a private system bus (DBUS_SYSTEM_BUS_ADDRESS), showing
// emulated cooling units as Bluetooth LE devices. Prints "ready" once "org.bluez" is owned.
#include "tests/fakes/bluez/FakeBluez.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QTextStream>

#include <csignal>

namespace
{
void quitOnSignal(int)
{
    QCoreApplication::quit();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvora-fake-bluez"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stands in for bluetoothd on the system bus named by DBUS_SYSTEM_BUS_ADDRESS and shows emulated "
        "cooling units as Bluetooth LE devices."));
    parser.addHelpOption();
    QCommandLineOption unitOption(
        QStringLiteral("unit"),
        QStringLiteral(
            "A unit NAME[:FAULT], in order; FAULT is connect-error, never-resolve, write-error or "
            "notify-error. "
            "An empty NAME advertises without a name. Names starting with ZelvoraSim-0 speak the old "
            "protocol. Default: ZelvoraSim-3 and ZelvoraSim-0."),
        QStringLiteral("spec"));
    QCommandLineOption poweredOption(QStringLiteral("powered"),
                                     QStringLiteral("Adapter power at start: on or off."),
                                     QStringLiteral("on|off"), QStringLiteral("on"));
    QCommandLineOption noAdapterOption(QStringLiteral("no-adapter"),
                                       QStringLiteral("Own org.bluez without an adapter."));
    QCommandLineOption rssiOption(QStringLiteral("rssi-interval-ms"),
                                  QStringLiteral("How often signal strengths move while discovering."),
                                  QStringLiteral("ms"), QStringLiteral("500"));
    QCommandLineOption notifyOption(QStringLiteral("notify-interval-ms"),
                                    QStringLiteral("Each unit's status period."), QStringLiteral("ms"),
                                    QStringLiteral("1000"));
    QCommandLineOption noGattOption(QStringLiteral("no-gatt-service"),
                                    QStringLiteral("Export only the unit's own service, without the Generic "
                                                   "Attribute service (0x1801) bluetoothd shows."));
    QCommandLineOption advertiseOption(
        QStringLiteral("advertise-while-connected"),
        QStringLiteral("Units keep advertising (and their signal strength keeps "
                       "moving) while connected; most stop."));
    QCommandLineOption discoveryFailsOption(
        QStringLiteral("discovery-fails"),
        QStringLiteral("StartDiscovery fails until SetBehaviour clears it."));
    QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                     QStringLiteral("Print every call to stderr."));
    parser.addOptions({unitOption, poweredOption, noAdapterOption, rssiOption, notifyOption, noGattOption,
                       advertiseOption, discoveryFailsOption, verboseOption});
    // process() itself ends the program on --help or an unknown option, so the code below sees
    // only options declared above.
    parser.process(app);

    QTextStream err(stderr);
    FakeBluez::Options options;
    // values() returns each --unit in command-line order, so repeating the option adds units.
    // Giving even one replaces both defaults instead of adding to them.
    const QStringList specs = parser.isSet(unitOption)
                                  ? parser.values(unitOption)
                                  : QStringList{QString::fromLatin1(CoolingUnit::newProtocolName),
                                                QString::fromLatin1(CoolingUnit::oldProtocolName)};
    for (const QString &spec : specs) {
        // The last colon splits the spec, so a name may hold colons if a fault follows:
        // "a:b:write-error" gives the name "a:b" and the fault "write-error", while
        // ":never-resolve" gives an empty name. A name with a colon and no fault has its tail read
        // as the fault.
        const qsizetype colon = spec.lastIndexOf(QLatin1Char(':'));
        FakeBluez::UnitSpec unit;
        unit.name = colon < 0 ? spec : spec.left(colon);
        // A spec without a colon goes through the same conversion with a null string, so
        // faultFromText alone decides what an absent fault means. An empty optional ends the
        // program with status 2, before the bus is touched.
        const std::optional<FakeBluez::Fault> fault =
            FakeBluez::faultFromText(colon < 0 ? QString() : spec.mid(colon + 1));
        if (!fault) {
            err << "unknown fault in --unit " << spec << '\n';
            return 2;
        }
        unit.fault = *fault;
        options.units.push_back(unit);
    }
    bool ok = true;
    // toInt() clears its flag and returns 0 for text such as "fast" or a number too large for an
    // int. Values such as 0 and -5 parse well and are caught by the range test below instead.
    options.rssiIntervalMs = parser.value(rssiOption).toInt(&ok);
    bool ok2 = true;
    options.notifyIntervalMs = parser.value(notifyOption).toInt(&ok2);
    if (!ok || !ok2 || options.rssiIntervalMs <= 0 || options.notifyIntervalMs <= 0) {
        err << "intervals must be positive numbers of milliseconds\n";
        return 2;
    }
    // The comparison is exact: only "off" starts the adapter without power, and any other text,
    // "OFF" included, leaves it on.
    options.powered = parser.value(poweredOption) != QLatin1String("off");
    options.adapter = !parser.isSet(noAdapterOption);
    options.verbose = parser.isSet(verboseOption);
    options.gattService = !parser.isSet(noGattOption);
    options.advertiseWhileConnected = parser.isSet(advertiseOption);
    options.discoveryFails = parser.isSet(discoveryFailsOption);

    // True for an unset variable as well as an empty one. In both cases the D-Bus library would
    // fall back to the machine's standard system bus, so this test has to stay ahead of
    // systemBus(), which opens the connection. Status 2 marks bad input; the bus failures below
    // return 1.
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) {
        // Never stand in front of the machine's real bluetoothd.
        err << "DBUS_SYSTEM_BUS_ADDRESS must name a private bus\n";
        return 2;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        err << "cannot connect to the system bus: " << bus.lastError().message() << '\n';
        return 1;
    }
    // Registering the object does not hand over ownership. The fake lives on main's stack,
    // declared after the application and the connection, so it outlasts the event loop and is
    // destroyed before both of them.
    FakeBluez fake(bus, options);
    // SubPath at the root sends calls for every path to the fake's handleMessage(), so objects can
    // come and go in its own store without being registered one by one. The tree is registered
    // before the name is taken, so a client that reacts to org.bluez appearing already gets
    // answers.
    if (!bus.registerVirtualObject(QStringLiteral("/"), &fake, QDBusConnection::SubPath)) {
        err << "cannot register the object tree: " << bus.lastError().message() << '\n';
        return 1;
    }
    // Fails when another process on this bus already owns the name, so two fakes cannot serve the
    // same bus.
    if (!bus.registerService(QString::fromLatin1(FakeBluez::serviceName))) {
        err << "cannot own org.bluez: " << bus.lastError().message() << '\n';
        return 1;
    }
    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);
    // Printed only after the name is owned, so a launcher can wait for this line before starting a
    // client. Qt::endl flushes, which gets the line through a pipe at once.
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}
