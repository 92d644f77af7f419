#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server
{

// One request as the routes see it. The headers are copied when they arrive, since the endpoint runs on a
// worker thread while the event loop owns the connection.
struct HttpRequest {
    std::string method;
    std::string path; // as the client sent it
    // The client's address: the peer, or the address a trusted proxy named.
    std::string client;
    std::vector<std::pair<std::string, std::string>> headers; // in the order they came
    std::string body;

    // The first header of that name, whatever its case; none when absent.
    std::optional<std::string> findHeader(std::string_view name) const;
    // The same, empty when absent.
    std::string header(std::string_view name) const;
};

} // namespace server
