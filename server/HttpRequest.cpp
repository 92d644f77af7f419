/*
 * Finds request headers by a linear scan and hands out copies.
 */
#include "server/HttpRequest.h"

#include <strings.h>

namespace server
{

std::optional<std::string> HttpRequest::findHeader(std::string_view name) const
{
    for (const auto &[key, value] : headers) {
        // Without the size check, a search for "Host" would also match "Hostname".
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

std::string HttpRequest::header(std::string_view name) const
{
    return findHeader(name).value_or(std::string());
}

} // namespace server
