// The floor of the headless run: a Qt Core event loop with the D-Bus, Network and Bluetooth libraries mapped
// and in use (a session-bus connection, a local address lookup, a Bluetooth address), ticking every 1.5 s.
// Option: --duration SECONDS quits after that long.
#include <QBluetoothAddress>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QHostAddress>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>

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
    const QStringList args = app.arguments();
    const int durationAt = args.indexOf(QStringLiteral("--duration"));

    const bool onBus = QDBusConnection::sessionBus().isConnected();
    const QHostAddress loopback(QHostAddress::LocalHost);
    const QBluetoothAddress unit(QStringLiteral("00:11:22:33:44:55"));

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1500);

    if (durationAt >= 0 && durationAt + 1 < args.size()) {
        QTimer::singleShot(args.at(durationAt + 1).toInt() * 1000, &app, &QCoreApplication::quit);
    }
    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);
    std::printf("ready %d %s %s\n", onBus ? 1 : 0, qPrintable(loopback.toString()), qPrintable(unit.toString()));
    std::fflush(stdout);
    const int code = app.exec();
    std::printf("ticks %d\n", ticks);
    return code;
}
