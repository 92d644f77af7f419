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

unsigned g_graceSeconds = UnixSignalQuit::kGraceSeconds;
volatile std::sig_atomic_t g_signal = 0;

void onSignal(int signal)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_fds[0], &c, 1);
    // The first signal the loop has not taken up yet starts the grace time.
    if (g_signal == 0) {
        g_signal = signal;
        ::alarm(g_graceSeconds);
    }
}

void onGraceOver(int)
{
    ::_exit(128 + (g_signal != 0 ? int(g_signal) : SIGALRM));
}

} // namespace

UnixSignalQuit::UnixSignalQuit(QObject *parent, unsigned graceSeconds) : QObject(parent)
{
    g_graceSeconds = graceSeconds;
    g_signal = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0) {
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [] {
        char c = 0;
        [[maybe_unused]] auto n = ::read(g_fds[1], &c, 1);
        ::alarm(0);
        g_signal = 0;
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals) {
        ::sigaction(signal, &sa, nullptr);
    }
    struct sigaction grace = {};
    grace.sa_handler = onGraceOver;
    sigemptyset(&grace.sa_mask);
    ::sigaction(SIGALRM, &grace, nullptr);
}

UnixSignalQuit::~UnixSignalQuit()
{
    ::alarm(0);
    std::signal(SIGALRM, SIG_DFL);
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
