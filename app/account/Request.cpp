#include "app/account/Request.h"

#include "app/account/AccountSettings.h"
#include "app/account/NetworkErrorText.h"
#include "app/account/ReplyEnvelope.h"
#include "app/account/RequestContext.h"
#include "app/i18n/MyLocalizations.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace
{

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

void deliverLater(QObject *context, std::function<void()> call)
{
    QTimer::singleShot(0, context, std::move(call));
}

// The parameters with the installation's identification added (overwriting same-named ones), as sent.
QByteArray requestBody(nlohmann::ordered_json params, const RequestContext &context)
{
    if (!params.is_object())
        params = nlohmann::ordered_json::object();
    params["version"] = context.version.toStdString();
    params["build"] = context.build.toStdString();
    params["dev_version"] = context.devVersion;
    params["serial_number"] = context.serialNumber.toStdString();
    params["platform"] = context.platform.toStdString();
    return QByteArray::fromStdString(
        params.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QNetworkRequest networkRequest(const QUrl &url, const RequestContext &context)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("Accept-Language", context.language.toUtf8());
    if (context.token)
        request.setRawHeader("token", context.token->toUtf8());
    // Every redirect target is checked like the base address before the body follows it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // Each call stands alone: nothing an earlier reply set travels with a later request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

} // namespace

Request &Request::instance()
{
    // Like the application's other shared singletons it lives until the process ends; it is never
    // destroyed so that no callback can outlive it.
    static Request *const shared = new Request(AccountSettings::baseAddress());
    return *shared;
}

Request::Request(QUrl baseAddress, std::chrono::milliseconds deadline, QObject *parent)
    : QObject(parent), m_baseAddress(std::move(baseAddress)), m_deadline(deadline),
      m_network(nullptr)
{
}

Request::~Request() = default;

void Request::setNetworkAccessManager(QNetworkAccessManager *network)
{
    network->setParent(this);
    if (m_network)
        m_network->deleteLater();
    m_network = network;
}

void Request::closeIdleConnections()
{
    if (m_network)
        m_network->clearConnectionCache();
}

QNetworkAccessManager *Request::network()
{
    // The network stack costs a run that never signs in: it is made for the first call.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

QString Request::refusalFor(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return i18n::qtr("账号服务地址“%1”无效").arg(url.toString(QUrl::RemoveUserInfo));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return {};
    if (scheme == QLatin1String("http"))
        return i18n::qtr("拒绝以明文向%1发送账号数据：http只能用于本机，请使用https").arg(url.host());
    return i18n::qtr("账号服务地址必须以https://开头（本机可用http://），而不是“%1”").arg(url.scheme());
}

QString Request::redirectRefusal(const QUrl &from, const QUrl &to)
{
    // The body carries the password and the header the token: neither may follow a redirect to a
    // server other than the one they were meant for.
    const bool sameOrigin = from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0 &&
                            from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
                            effectivePort(from) == effectivePort(to);
    if (!sameOrigin)
        return i18n::qtr("账号服务把请求转向了另一台服务器（%1），未跟随")
            .arg(to.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                             QUrl::RemoveFragment));
    return refusalFor(to);
}

void Request::post(const QString &path, nlohmann::ordered_json params, Success success, Failure failure)
{
    QString base = m_baseAddress.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + path);

    if (const QString refusal = refusalFor(url); !refusal.isEmpty()) {
        RequestContext::log(QStringLiteral("account request to %1 refused: %2").arg(path, refusal));
        deliverLater(this, [failure, refusal] {
            if (failure)
                failure(refusal);
        });
        return;
    }

    const RequestContext context = RequestContext::current();
    QNetworkReply *reply =
        network()->post(networkRequest(url, context), requestBody(std::move(params), context));

    // The call ends once: by the reply, by an error, by a refused redirect or by the deadline.
    auto finished = std::make_shared<bool>(false);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);

    auto endWithFailure = [finished, reply, deadline, failure](const QString &message) {
        if (*finished)
            return;
        *finished = true;
        deadline->stop();
        reply->abort();
        reply->deleteLater();
        if (failure)
            failure(message);
    };

    connect(deadline, &QTimer::timeout, reply, [endWithFailure, ms = m_deadline.count()] {
        endWithFailure(i18n::qtr("账号服务在%1毫秒内没有回复").arg(ms));
    });

    connect(reply, &QNetworkReply::redirected, reply, [reply, endWithFailure, path, url](const QUrl &target) {
        if (const QString refusal = redirectRefusal(url, target); !refusal.isEmpty()) {
            RequestContext::log(
                QStringLiteral("account request to %1: redirect refused: %2").arg(path, refusal));
            endWithFailure(refusal);
            return;
        }
        emit reply->redirectAllowed();
    });

    connect(reply, &QNetworkReply::finished, reply, [finished, reply, deadline, path, success, failure] {
        if (*finished)
            return;
        *finished = true;
        deadline->stop();
        reply->deleteLater();

        if (reply->error() != QNetworkReply::NoError) {
            if (failure)
                failure(NetworkErrorText::sentence(reply->error()));
            return;
        }

        const ReplyEnvelope envelope = ReplyEnvelope::read(reply->readAll());
        switch (envelope.kind) {
        case ReplyEnvelope::Kind::Success:
            if (success)
                success(envelope.data);
            return;
        case ReplyEnvelope::Kind::Unusable:
            // Still an outcome: whoever waits for the reply (a busy button) must hear that it ended.
            RequestContext::log(
                QStringLiteral("account reply from %1 not usable: %2").arg(path, envelope.reason));
            break;
        case ReplyEnvelope::Kind::Failure:
            break;
        }
        if (failure)
            failure(envelope.message);
    });

    deadline->start(m_deadline);
}
