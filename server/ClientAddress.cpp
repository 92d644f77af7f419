/*
 * Turns socket addresses and proxy headers into one spelling of the client's address, then into
 * the key its attempts are counted under. resolve believes the forwarded header only when the peer
 * is a listed proxy, comparing both in the form normalise gives them. Text that is no address
 * normalises to an empty string, which resolve answers with the peer.
 */
#include "server/ClientAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace server
{

namespace
{

std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string textOf(const in6_addr &address)
{
    // An IPv4 client on an IPv6 socket appears as ::ffff:192.0.2.1. The last 4 of the 16 bytes are
    // its IPv4 address, so it gets the same text on either kind of socket.
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        in_addr v4{};
        std::memcpy(&v4, address.s6_addr + 12, 4);
        char buffer[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, &v4, buffer, sizeof buffer) ? buffer : "";
    }
    char buffer[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &address, buffer, sizeof buffer) ? buffer : "";
}

} // namespace

std::string ClientAddress::fromSocket(const sockaddr *address)
{
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        char buffer[INET_ADDRSTRLEN];
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        return inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer) ? buffer : "";
    }
    if (address->sa_family == AF_INET6)
        return textOf(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr);
    return {};
}

std::string ClientAddress::normalise(const std::string &text)
{
    std::string bare = trim(text);
    // "[2001:db8::1]:443" and "192.0.2.1:443" as some proxies write them.
    if (!bare.empty() && bare.front() == '[') {
        const auto close = bare.find(']');
        if (close == std::string::npos)
            return {};
        bare = bare.substr(1, close - 1);
    } else if (std::count(bare.begin(), bare.end(), ':') == 1) {
        // Exactly one colon means a port follows; an IPv6 address has at least two, as in "::1".
        bare = bare.substr(0, bare.find(':'));
    }
    in_addr v4{};
    if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) {
        char buffer[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, &v4, buffer, sizeof buffer) ? buffer : "";
    }
    in6_addr v6{};
    // Parsing and printing again gives one spelling: "2001:DB8:0::1" becomes "2001:db8::1".
    if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1)
        return textOf(v6);
    return {};
}

std::string ClientAddress::resolve(const std::string &peer, const std::string &forwardedHeader,
                                   const std::vector<std::string> &trustedProxies)
{
    const auto peerText = normalise(peer).empty() ? peer : normalise(peer);
    const bool trusted = std::any_of(trustedProxies.begin(), trustedProxies.end(),
                                     [&](const std::string &proxy) { return normalise(proxy) == peerText; });
    if (!trusted || forwardedHeader.empty())
        return peerText;
    // Takes the last entry, the one the nearest proxy appends; earlier ones may have been sent by
    // the client itself.
    const auto comma = forwardedHeader.rfind(',');
    const auto last =
        normalise(comma == std::string::npos ? forwardedHeader : forwardedHeader.substr(comma + 1));
    return last.empty() ? peerText : last;
}

std::string ClientAddress::rateKey(const std::string &address)
{
    in6_addr v6{};
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    // Clears the lower 64 bits, which a client can vary within its network: 2001:db8:1:2:3:4:5:6
    // gives "2001:db8:1:2::/64". IPv4 addresses were returned unchanged above.
    std::memset(v6.s6_addr + 8, 0, 8);
    char buffer[INET6_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET6, &v6, buffer, sizeof buffer) ? buffer : address.c_str()) + "/64";
}

} // namespace server
