#pragma once

#include <string>
#include <string_view>

namespace server
{

enum class Language { Chinese, English };

// Every text the service puts into "msg".
enum class Message {
    LoginOk,
    RegisterOk,
    UserInfoOk,
    BannersOk,
    UploadOk,
    DownloadOk,
    LogoutOk,
    NotJsonObject,
    BadField,
    MissingLogin,
    MissingPassword,
    WrongCredentials,
    TooManyAttempts,
    InvalidEmail,
    FieldTooLong,
    InvalidCharacters,
    NameTaken,
    EmailTaken,
    PhoneTaken,
    NotSignedIn,
    TokenInvalid,
    TokenExpired,
    ConfigTooLarge,
    NoConfig,
    BodyTooLarge,
    NotFound,
    ServerError,
    AccountDisabled,
    UnsupportedEncoding,
    HeadersTooLarge,
    AmbiguousFraming,
};

// The short, human texts of the envelope, in the client's language.
class Messages
{
public:
    // Picks Chinese or English from an Accept-Language header by quality; Chinese when neither is asked for.
    static Language languageFor(std::string_view acceptLanguage);
    static const char *text(Message message, Language language);
};

} // namespace server
