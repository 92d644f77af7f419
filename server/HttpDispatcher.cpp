#include "server/HttpDispatcher.h"

#include "server/ClientAddress.h"
#include "server/ConnectionWatchdog.h"
#include "server/ServiceLog.h"
#include "server/WorkerPool.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace server
{

using SteadyClock = std::chrono::steady_clock;

// How much of a chunked body past the limit is read (and dropped) so that its sender hears the refusal.
constexpr std::size_t kDiscardAtLeast = 1024 * 1024;

// One request from its first call to its completion notice.
struct HttpDispatcher::Exchange {
    SteadyClock::time_point start = SteadyClock::now();
    HttpRequest request;
    bool refused = false;    // a reply was queued before the body was read
    bool handedOver = false; // the endpoint runs on a worker; the connection is suspended
    bool abandoned = false;  // stop() answered for a worker that did not come back
    int status = 0;
    int code = -1;
    bool overflowed = false;   // the body went past the limit: the rest is dropped, the refusal follows
    std::size_t discarded = 0; // body bytes dropped since then
};

namespace
{

bool sameName(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Request line and headers as they came, near enough: what the header limit is held to.
std::size_t headBytes(MHD_Connection *connection, const HttpRequest &request, const char *version)
{
    std::size_t bytes = request.method.size() + 1 + request.path.size() + 1 + std::strlen(version ? version : "") + 2;
    for (const auto &[key, value] : request.headers)
        bytes += key.size() + 2 + value.size() + 2;
    MHD_get_connection_values(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void *cls, MHD_ValueKind, const char *key, const char *value) {
            *static_cast<std::size_t *>(cls) += std::strlen(key ? key : "") + std::strlen(value ? value : "") + 2;
            return MHD_YES;
        },
        &bytes);
    return bytes + 2;
}

// RFC 9112 6.3: lengths that disagree, or a length beside a transfer coding, leave the body's end open to
// interpretation; a proxy in front could have framed it otherwise (request smuggling).
bool ambiguousFraming(const HttpRequest &request)
{
    const std::string *length = nullptr;
    bool chunked = false;
    for (const auto &[key, value] : request.headers) {
        if (sameName(key, MHD_HTTP_HEADER_TRANSFER_ENCODING))
            chunked = true;
        if (!sameName(key, MHD_HTTP_HEADER_CONTENT_LENGTH))
            continue;
        if (length && *length != value)
            return true;
        length = &value;
    }
    return length && chunked;
}

} // namespace

HttpDispatcher::HttpDispatcher(HttpServerOptions options, HttpHandler &handler, const ServiceLog &log,
                               ConnectionWatchdog &watchdog)
    : m_options(std::move(options)), m_handler(handler), m_log(log), m_watchdog(watchdog),
      m_workers(std::make_unique<WorkerPool>(m_options.threads, m_options.maxQueuedRequests))
{
}

HttpDispatcher::~HttpDispatcher() = default;

MHD_Result HttpDispatcher::queue(MHD_Connection *connection, Exchange &exchange, HttpResponse &response)
{
    MHD_Response *reply = nullptr;
    if (response.isFile()) {
        reply = MHD_create_response_from_fd(response.fileSize(), response.fileDescriptor());
        if (reply)
            response.releaseFile();
    } else {
        const auto &body = response.body();
        reply = MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()),
                                                MHD_RESPMEM_MUST_COPY);
    }
    if (!reply)
        return MHD_NO;
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType());
    exchange.status = response.status();
    exchange.code = response.code();
    const auto result = MHD_queue_response(connection, static_cast<unsigned>(response.status()), reply);
    MHD_destroy_response(reply);
    return result;
}

MHD_Result HttpDispatcher::answerNow(MHD_Connection *connection, Exchange &exchange, HttpResponse response)
{
    exchange.refused = true;
    m_watchdog.setAnswering(connection, true);
    return queue(connection, exchange, response);
}

MHD_Result HttpDispatcher::firstCall(MHD_Connection *connection, Exchange &exchange, const char *url,
                                     const char *method, const char *version)
{
    auto &request = exchange.request;
    request.method = method ? method : "";
    request.path = url ? url : "";
    const auto headerCount = MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, const char *value) {
            static_cast<HttpRequest *>(cls)->headers.emplace_back(key ? key : "", value ? value : "");
            return MHD_YES;
        },
        &request);
    const auto *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const auto peer = info ? ClientAddress::fromSocket(info->client_addr) : std::string();
    request.client = ClientAddress::resolve(
        peer, m_options.trustedProxies.empty() ? std::string() : request.header(m_options.clientAddressHeader),
        m_options.trustedProxies);

    // libmicrohttpd's own limit is its connection memory, twice the header limit (room for body slices).
    if (headerCount > m_options.maxHeaders || headBytes(connection, request, version) > m_options.maxHeaderBytes)
        return answerNow(connection, exchange, m_handler.refusal(HttpRefusal::HeadersTooLarge, request));
    if (ambiguousFraming(request))
        return answerNow(connection, exchange, m_handler.refusal(HttpRefusal::AmbiguousFraming, request));
    if (auto response = m_handler.route(request))
        return answerNow(connection, exchange, std::move(*response));

    // A compressed body could inflate far beyond the limit; the client never compresses.
    const auto encoding = request.header(MHD_HTTP_HEADER_CONTENT_ENCODING);
    if (!encoding.empty() && encoding != "identity")
        return answerNow(connection, exchange, m_handler.refusal(HttpRefusal::UnsupportedEncoding, request));
    const auto length = request.header(MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length.empty()) {
        errno = 0;
        char *end = nullptr;
        const auto value = std::strtoull(length.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || end == length.c_str())
            return answerNow(connection, exchange, m_handler.refusal(HttpRefusal::AmbiguousFraming, request));
        if (value > m_options.maxBodyBytes)
            return answerNow(connection, exchange, m_handler.refusal(HttpRefusal::BodyTooLarge, request));
    }
    return MHD_YES;
}

void HttpDispatcher::answerSuspended(MHD_Connection *connection, Exchange &exchange, HttpResponse response)
{
    queue(connection, exchange, response);
    m_suspended.erase(connection);
    MHD_resume_connection(connection);
}

void HttpDispatcher::handOver(MHD_Connection *connection, const std::shared_ptr<Exchange> &exchange)
{
    exchange->handedOver = true;
    m_watchdog.setAnswering(connection, true);
    {
        std::lock_guard lock(m_suspendMutex);
        // Past the stop's grace a request that arrives on an open connection is refused at once: a
        // connection suspended now would still be suspended when the daemon stops, which libmicrohttpd
        // does not survive.
        if (m_closing) {
            auto response = m_handler.refusal(HttpRefusal::Unavailable, exchange->request);
            queue(connection, *exchange, response);
            return;
        }
        m_suspended[connection] = exchange;
    }
    MHD_suspend_connection(connection);
    const bool queued = m_workers->submit([this, connection, exchange] {
        auto response = m_handler.handle(exchange->request);
        std::lock_guard lock(m_suspendMutex);
        if (!exchange->abandoned)
            answerSuspended(connection, *exchange, std::move(response));
    });
    if (!queued) {
        std::lock_guard lock(m_suspendMutex);
        answerSuspended(connection, *exchange, m_handler.refusal(HttpRefusal::Unavailable, exchange->request));
    }
}

MHD_Result HttpDispatcher::onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                                     const char *version, const char *uploadData, std::size_t *uploadSize,
                                     void **requestContext)
{
    auto &self = *static_cast<HttpDispatcher *>(cls);
    if (!*requestContext) {
        auto holder = new std::shared_ptr<Exchange>(std::make_shared<Exchange>());
        *requestContext = holder;
        ++self.m_inFlight;
        return self.firstCall(connection, **holder, url, method, version);
    }
    const auto exchange = *static_cast<std::shared_ptr<Exchange> *>(*requestContext);
    if (exchange->refused || exchange->handedOver) {
        // The body of a refused request is not wanted; a resumed request already has its reply.
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return exchange->handedOver ? MHD_YES : MHD_NO;
        }
        return MHD_YES;
    }
    if (exchange->overflowed) {
        // libmicrohttpd takes a reply only before the body or once it has ended, so the rest of a body
        // over the limit is read and dropped for its sender to hear the refusal; one that goes on much
        // longer is cut off with the connection.
        if (*uploadSize != 0) {
            exchange->discarded += *uploadSize;
            *uploadSize = 0;
            if (exchange->discarded <= std::max(self.m_options.maxBodyBytes, kDiscardAtLeast))
                return MHD_YES;
            return MHD_NO;
        }
        return self.answerNow(connection, *exchange,
                              self.m_handler.refusal(HttpRefusal::BodyTooLarge, exchange->request));
    }
    auto &body = exchange->request.body;
    if (*uploadSize != 0) {
        // Chunked bodies carry no length up front: count what arrives and stop at the limit.
        if (body.size() + *uploadSize > self.m_options.maxBodyBytes) {
            *uploadSize = 0;
            body.clear();
            body.shrink_to_fit();
            // What the log tells if the connection is cut before the refusal goes out.
            const auto refusal = self.m_handler.refusal(HttpRefusal::BodyTooLarge, exchange->request);
            exchange->status = refusal.status();
            exchange->code = refusal.code();
            exchange->overflowed = true;
            return MHD_YES;
        }
        body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    self.handOver(connection, exchange);
    return MHD_YES;
}

void HttpDispatcher::onCompleted(void *cls, MHD_Connection *connection, void **requestContext,
                                 MHD_RequestTerminationCode)
{
    auto &self = *static_cast<HttpDispatcher *>(cls);
    auto *holder = static_cast<std::shared_ptr<Exchange> *>(*requestContext);
    if (!holder)
        return;
    const auto &exchange = **holder;
    if (exchange.status != 0) {
        const auto &request = exchange.request;
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.1fms",
                      std::chrono::duration<double, std::milli>(SteadyClock::now() - exchange.start).count());
        std::string line = (request.client.empty() ? "-" : request.client) + " " +
                           ServiceLog::printable(request.method) + " " + ServiceLog::printable(request.path) +
                           " " + std::to_string(exchange.status);
        if (exchange.code >= 0)
            line += " code=" + std::to_string(exchange.code);
        // Over the limit and closed (by the allowance or the request time) before the refusal went out.
        if (exchange.overflowed && !exchange.refused)
            line += " closed";
        self.m_log.write(line + " " + duration);
    }
    {
        std::lock_guard lock(self.m_suspendMutex);
        self.m_suspended.erase(connection);
    }
    delete holder;
    *requestContext = nullptr;
    self.m_watchdog.setAnswering(connection, false);
    --self.m_inFlight;
}

bool HttpDispatcher::drain(std::chrono::milliseconds grace)
{
    bool drained = m_workers->waitIdle(grace);
    {
        // A worker still inside the database: answer for it, so that every connection can be closed.
        std::lock_guard lock(m_suspendMutex);
        m_closing = true;
        for (auto &[connection, exchange] : m_suspended) {
            exchange->abandoned = true;
            auto response = m_handler.refusal(HttpRefusal::Unavailable, exchange->request);
            queue(connection, *exchange, response);
            MHD_resume_connection(connection);
            drained = false;
        }
        m_suspended.clear();
    }
    // Let the replies just queued go out before the connections are closed.
    const auto until = SteadyClock::now() + std::chrono::seconds(2);
    while (m_inFlight.load() > 0 && SteadyClock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return drained;
}

void HttpDispatcher::finishWorkers()
{
    m_workers->finish();
}

} // namespace server
