#pragma once

#include "server/HttpRequest.h"
#include "server/HttpResponse.h"

#include <optional>
#include <string>

namespace server
{

// Why the server turned a request away before its routes ran or finished.
enum class HttpRefusal {
    HeadersTooLarge,     // more headers, or more bytes of request line and headers, than allowed
    AmbiguousFraming,    // Content-Length headers that disagree, or one beside Transfer-Encoding
    UnsupportedEncoding, // a compressed body
    BodyTooLarge,        // by its declared length or by what arrived
    Unavailable,         // no worker free, or the service stopped before the endpoint came back
};

// What HttpServer serves: the routes, the endpoints behind them and the wording of its refusals.
class HttpHandler
{
public:
    virtual ~HttpHandler() = default;

    // On the event loop, once the request line and headers are in: an answer at once, or none to have the
    // body read (within the limits) and the request passed to handle().
    virtual std::optional<HttpResponse> route(const HttpRequest &request) = 0;
    // On a worker thread, with the whole body, which the handler may take.
    virtual HttpResponse handle(HttpRequest &request) = 0;
    virtual HttpResponse refusal(HttpRefusal why, const HttpRequest &request) = 0;
    // Asked by start() once the transport settings are checked, before the address is bound: why the routes
    // cannot be served, if they cannot.
    virtual std::optional<std::string> unservable() const { return std::nullopt; }
};

} // namespace server
