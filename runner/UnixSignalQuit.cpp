#include "runner/UnixSignalQuit.h"

#include <QCoreApplication>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int g_fds[2] = {-1, -1};

// A closed terminal or a service manager's reload (SIGHUP) ends the run the same clean way as SIGTERM: the
// history and settings are saved on the way out.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_fds[0], &c, 1);
}

} // namespace

UnixSignalQuit::UnixSignalQuit(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0) {
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [] {
        char c = 0;
        [[maybe_unused]] auto n = ::read(g_fds[1], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals) {
        ::sigaction(signal, &sa, nullptr);
    }
}

UnixSignalQuit::~UnixSignalQuit()
{
    for (const int signal : kQuitSignals) {
        std::signal(signal, SIG_DFL);
    }
    m_notifier.reset();
    for (int &fd : g_fds) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}
