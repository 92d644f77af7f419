#pragma once

#include <string>
#include <vector>

struct sockaddr;

namespace server
{

// Who a request comes from, for rate limits and the request log. Behind a reverse proxy every connection
// comes from the proxy, so the proxy's own header names the client; that header is believed only when the
// connection comes from one of the configured proxy addresses, since anyone else could write it.
class ClientAddress
{
public:
    // The numeric text of a socket address; IPv4-mapped IPv6 addresses as plain IPv4.
    static std::string fromSocket(const sockaddr *address);
    // peer when it is not a trusted proxy or the header holds no address; otherwise the last address of the
    // header (the one the proxy appended; earlier ones are the client's own claims).
    static std::string resolve(const std::string &peer, const std::string &forwardedHeader,
                               const std::vector<std::string> &trustedProxies);
    // The key a client is counted under: an IPv4 address as it is, an IPv6 address by its /64 network,
    // which one subscriber gets whole and may rotate through at will.
    static std::string rateKey(const std::string &address);
    // The canonical text of a numeric address; empty when text is not one.
    static std::string normalise(const std::string &text);
};

} // namespace server
