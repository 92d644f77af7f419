/*
 * Turns a network client error into a sentence for the user: key sorts the error codes into groups
 * that share one text, and sentence translates the chosen text.
 */
#include "app/account/NetworkErrorText.h"

#include "app/i18n/MyLocalizations.h"

// The returned pointer is to a string literal, so it stays valid and must not be freed.
const char *NetworkErrorText::key(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
        return "账号服务拒绝了连接，请稍后再试";
    case E::HostNotFoundError:
        return "找不到账号服务，请检查网络连接";
    case E::TimeoutError:
    // An aborted reply reports this code, so it reads as a late answer.
    case E::OperationCanceledError:
        return "账号服务没有及时回复，请稍后再试";
    case E::RemoteHostClosedError:
        return "账号服务中断了连接，请稍后再试";
    case E::SslHandshakeFailedError:
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return "无法与账号服务建立安全连接";
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::UnknownNetworkError:
        return "网络不可用，请检查网络连接";
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return "无法通过代理连接账号服务，请检查代理设置";
    default:
        // Every answer with an error status (not found, server error, unavailable) and the rest.
        return "账号服务出错，请稍后再试";
    }
}

QString NetworkErrorText::sentence(QNetworkReply::NetworkError error)
{
    // Translated at each call, so nothing is cached across a language change.
    return i18n::qtr(key(error));
}
