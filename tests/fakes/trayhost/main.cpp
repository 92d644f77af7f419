// zelvora-fake-tray-host: a desktop panel's StatusNotifierWatcher and host on the session bus, for measuring
// the application in a tray. It reads each registered item's icon and tool tip whenever they change, and
// on SIGTERM or SIGINT prints what it read.
#include "tests/fakes/trayhost/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTextStream>
#include <QTimer>

#include <csignal>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StatusNotifierHost host(QDBusConnection::sessionBus(), true);
    QTextStream out(stdout);
    if (!host.start()) {
        QTextStream(stderr) << "cannot own org.kde.StatusNotifierWatcher on the session bus\n";
        return 1;
    }
    out << "ready" << Qt::endl;

    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &app, [] {
        if (stopRequested) {
            QCoreApplication::quit();
        }
    });
    stopCheck.start(200);
    const int status = QCoreApplication::exec();
    out << "items " << host.registrations().size() << ", icon reads " << host.iconReads() << " ("
        << host.iconBytes() << " bytes), tool tip reads " << host.toolTipReads() << Qt::endl;
    return status;
}
