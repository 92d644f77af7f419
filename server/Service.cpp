/*
 * Connects the HTTP server with the account service and the banner folder. For a request, route
 * either answers at once, with a banner or a 404, or returns nullopt for a known account path,
 * which handle then passes to AccountService. Requests the HTTP layer turns down are answered
 * through refusal. Errors made here share the envelope built by failure, in the client's language.
 */
#include "server/Service.h"

#include "server/ClientAddress.h"
#include "server/ListeningSocket.h"

#include <algorithm>
#include <string_view>

namespace server
{

namespace
{

constexpr const char *kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kBanners = "/banners/";
constexpr int kOk = 200;
constexpr int kNotFound = 404;

// Pairs a refusal with its HTTP status and with the result code and text of the envelope.
struct RefusalReply {
    HttpRefusal why;
    int status;
    ResultCode code;
    Message message;
};

// Every HttpRefusal needs a row here, because refusal uses the entry it finds without testing for
// a miss.
constexpr RefusalReply kRefusals[] = {
    {HttpRefusal::HeadersTooLarge, 431, ResultCode::BadRequest, Message::HeadersTooLarge},
    {HttpRefusal::AmbiguousFraming, 400, ResultCode::BadRequest, Message::AmbiguousFraming},
    {HttpRefusal::UnsupportedEncoding, 415, ResultCode::BadRequest, Message::UnsupportedEncoding},
    {HttpRefusal::BodyTooLarge, 413, ResultCode::TooLarge, Message::BodyTooLarge},
    {HttpRefusal::Unavailable, 503, ResultCode::ServerError, Message::ServerError},
};

// Puts the result code in the body and also passes it beside the HTTP status, as handle does for
// ordinary replies.
HttpResponse failure(int status, ResultCode code, Message message, const HttpRequest &request)
{
    return HttpResponse::text(
        status, kJsonType,
        AccountService::failureEnvelope(code, message, Messages::languageFor(request.header("Accept-Language"))),
        static_cast<int>(code));
}

} // namespace

Service::Service(Storage &storage, ServiceOptions options)
    : m_log(std::move(options.log)), m_http(options, *this, m_log)
{
    // Without a log of its own the account service writes to the service's log. This has to be
    // settled before options.account is moved from below.
    if (!options.account.log)
        options.account.log = [this](const std::string &line) { m_log.write(line); };
    m_accounts = std::make_unique<AccountService>(storage, std::move(options.account));
    // With no folder configured m_banners stays empty, and banner paths then end in the general
    // 404 of route.
    if (!options.bannerDir.empty())
        m_banners.emplace(std::move(options.bannerDir));
}

Service::~Service()
{
    // Before the routes go: requests under way still call them.
    m_http.stop();
}

bool Service::start(std::string *error)
{
    return m_http.start(error);
}

int Service::port() const
{
    return m_http.port();
}

bool Service::stop()
{
    return m_http.stop();
}

bool Service::isLoopback(const std::string &host)
{
    return ListeningSocket::isLoopback(host);
}

std::optional<HttpResponse> Service::route(const HttpRequest &request)
{
    // HEAD is routed like GET.
    const bool get = request.method == "GET" || request.method == "HEAD";
    // rfind with position 0 matches only at the start, so it is a prefix test: "/banners/a.png"
    // opens "a.png".
    if (get && m_banners && request.path.rfind(kBanners, 0) == 0) {
        if (auto file = m_banners->open(request.path.substr(kBanners.size())))
            return file;
        return failure(kNotFound, ResultCode::NotFound, Message::NotFound, request);
    }
    const auto &paths = AccountService::paths();
    // The path must equal a listed one exactly, and another method on it gets the 404 as well.
    if (request.method == "POST" && std::find(paths.begin(), paths.end(), request.path) != paths.end())
        return std::nullopt;
    return failure(kNotFound, ResultCode::NotFound, Message::NotFound, request);
}

HttpResponse Service::handle(HttpRequest &request)
{
    ApiRequest api;
    api.path = request.path;
    // The body is moved, not copied, so request.body must not be read after this.
    api.body = std::move(request.body);
    api.token = request.findHeader("token");
    api.acceptLanguage = request.header("Accept-Language");
    api.remoteAddress = ClientAddress::rateKey(request.client);
    auto reply = m_accounts->handle(api);
    // The HTTP status is 200 even when the account service reports a failure; clients learn the
    // outcome from the envelope's code.
    return HttpResponse::text(kOk, kJsonType, std::move(reply.body), static_cast<int>(reply.code));
}

HttpResponse Service::refusal(HttpRefusal why, const HttpRequest &request)
{
    const auto it = std::find_if(std::begin(kRefusals), std::end(kRefusals),
                                 [why](const RefusalReply &entry) { return entry.why == why; });
    return failure(it->status, it->code, it->message, request);
}

// Returns the reason why the configured banner folder cannot be served, or nullopt if it exists or
// none is configured.
std::optional<std::string> Service::unservable() const
{
    if (m_banners && !m_banners->exists())
        return "banner folder " + m_banners->folder() + " cannot be served";
    return std::nullopt;
}

} // namespace server
