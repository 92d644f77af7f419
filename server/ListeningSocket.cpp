/*
 * Turns a host and port into one listening descriptor and decides whether a host is loopback. Both
 * go through getaddrinfo, so names and numeric IPv4 or IPv6 addresses work alike. m_fd is -1 while
 * no socket is held, which the destructor and the loop in open() rely on.
 */
#include "server/ListeningSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace server
{

namespace
{

constexpr int kListenBacklog = 512;

bool isLoopbackAddress(const sockaddr *address)
{
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        // The top byte decides, so the whole 127 block counts: 0x7F000101 shifted right by 24
        // gives 127.
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) != 0;
    }
    return false;
}

} // namespace

ListeningSocket::~ListeningSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ListeningSocket::open(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return false;
    // Stops at the first entry that binds and listens; a failed one is closed before the next is
    // tried.
    for (auto *entry = found; entry && m_fd < 0; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0)
            continue;
        const int one = 1;
        // Lets a restarted service bind while old connections on the port are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0)
            m_fd = fd;
        else
            ::close(fd);
    }
    freeaddrinfo(found);
    if (m_fd < 0)
        return false;
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    // Asks the kernel for the port, as the requested one may be 0; the address family decides
    // which structure holds it.
    getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &boundSize);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    return true;
}

int ListeningSocket::release()
{
    return std::exchange(m_fd, -1);
}

bool ListeningSocket::isLoopback(const std::string &host)
{
    // Every address the name resolves to must be a loopback one, so "localhost" passes only when it is.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0)
        return false;
    // An empty result must not pass as loopback, and one other address makes the answer false for
    // good.
    bool loopback = result != nullptr;
    for (auto *entry = result; entry; entry = entry->ai_next)
        loopback = loopback && isLoopbackAddress(entry->ai_addr);
    freeaddrinfo(result);
    return loopback;
}

} // namespace server
