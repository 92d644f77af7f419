#include "SystemLog.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

SystemLog::Sink &sink()
{
    static SystemLog::Sink s;
    return s;
}

SystemLog::Priority g_threshold = SystemLog::Priority::Debug;

// The one connection to the log socket.
struct LogSocket {
    std::string path = "/dev/log";
    int fd = -1;
    bool tried = false;
    int attempts = 0;

    ~LogSocket() { close(); }

    void close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    bool connect()
    {
        tried = true;
        ++attempts;
        close();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) {
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
            close();
            return false;
        }
        return true;
    }

    // Never waits: a log daemon that is behind loses the line rather than stalling the event loop.
    bool sendOnce(const std::string &datagram) const
    {
        return fd >= 0 && ::send(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
    }

    void send(const std::string &datagram)
    {
        if (!tried && !connect()) {
            return;
        }
        if (fd < 0 || sendOnce(datagram)) {
            return;
        }
        // The daemon restarted (its socket was made anew): one new connection, one more try.
        if (errno == ECONNREFUSED || errno == ENOTCONN || errno == ECONNRESET) {
            if (connect()) {
                sendOnce(datagram);
            }
        }
    }
};

LogSocket &logSocket()
{
    static LogSocket s;
    return s;
}

} // namespace

namespace SystemLog
{

void write(std::string_view line, Priority priority)
{
    if (!shows(priority)) {
        return;
    }
    if (sink()) {
        sink()(std::string(line));
        return;
    }
    // "<facility|priority>identifier[pid]: text", as syslog(3) sends it, without the optional time stamp
    // (the daemon adds the time it received the line).
    // Appended piece by piece: GCC 12 sees a false overlap in `"<" + std::to_string(…)` (-Wrestrict).
    std::string datagram;
    datagram.reserve(line.size() + 64);
    datagram += '<';
    datagram += std::to_string(LOG_USER | static_cast<int>(priority));
    datagram += '>';
    datagram += program_invocation_short_name;
    datagram += '[';
    datagram += std::to_string(::getpid());
    datagram += "]: ";
    datagram += line;
    logSocket().send(datagram);
}

void setThreshold(Priority lowest)
{
    g_threshold = lowest;
}

bool shows(Priority priority)
{
    // Lower numbers are more severe.
    return static_cast<int>(priority) <= static_cast<int>(g_threshold);
}

void setSink(Sink s)
{
    sink() = std::move(s);
}

void useSocket(const std::string &path)
{
    LogSocket &s = logSocket();
    s.close();
    s.path = path;
    s.tried = false;
    s.attempts = 0;
}

int connectAttempts()
{
    return logSocket().attempts;
}

} // namespace SystemLog
