/*
 * Picks the reply language from a list of weighted language ranges and looks up the text for a
 * message in it. languageFor() cuts the header at its commas, weighs each range it knows and keeps
 * the best; text() then searches kTexts for the message. Chinese is the default in both: for a
 * header that names neither language, and for a language value other than English.
 */
#include "server/Messages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

namespace server
{

namespace
{

struct Entry {
    Message message;
    const char *chinese;
    const char *english;
};

// Entries are found by their message, so their order is free. A message without an entry compiles,
// but text() then returns an empty string for it.
constexpr Entry kTexts[] = {
    {Message::LoginOk, "登录成功", "Signed in"},
    {Message::RegisterOk, "注册成功", "Account created"},
    {Message::UserInfoOk, "成功", "OK"},
    {Message::BannersOk, "成功", "OK"},
    {Message::UploadOk, "上传成功", "Configuration uploaded"},
    {Message::DownloadOk, "同步成功", "Configuration downloaded"},
    {Message::LogoutOk, "已退出登录", "Signed out"},
    {Message::NotJsonObject, "请求格式不正确", "The request must be a JSON object"},
    {Message::BadField, "请求参数不正确", "A request field is missing or has the wrong type"},
    {Message::MissingLogin, "请输入用户名、手机号或邮箱", "Please enter a user name, phone number or e-mail"},
    {Message::MissingPassword, "请输入密码", "Please enter a password"},
    {Message::WrongCredentials, "用户名或密码错误", "Wrong account or password"},
    {Message::TooManyAttempts, "尝试次数过多，请稍后再试", "Too many attempts, please try again later"},
    {Message::InvalidEmail, "请输入正确的邮箱地址", "Please enter a valid e-mail address"},
    {Message::FieldTooLong, "输入内容过长", "An entry is too long"},
    {Message::InvalidCharacters, "输入内容包含无效字符", "An entry contains characters that are not allowed"},
    {Message::NameTaken, "用户名已被使用", "This user name is already taken"},
    {Message::EmailTaken, "邮箱已被注册", "This e-mail address is already registered"},
    {Message::PhoneTaken, "手机号已被注册", "This phone number is already registered"},
    {Message::NotSignedIn, "请先登录", "Please sign in first"},
    {Message::TokenInvalid, "登录无效，请重新登录", "Your sign-in is not valid, please sign in again"},
    {Message::TokenExpired, "登录已过期，请重新登录", "Your sign-in has expired, please sign in again"},
    {Message::ConfigTooLarge, "配置过大", "The configuration is too large"},
    {Message::NoConfig, "尚未上传配置", "No configuration has been uploaded yet"},
    {Message::BodyTooLarge, "请求内容过大", "The request is too large"},
    {Message::NotFound, "接口不存在", "No such endpoint"},
    {Message::ServerError, "服务暂时不可用，请稍后再试",
     "The service is unavailable, please try again later"},
    {Message::AccountDisabled, "账号已停用", "This account is disabled"},
    {Message::UnsupportedEncoding, "不支持的请求编码", "Compressed or encoded requests are not accepted"},
    {Message::HeadersTooLarge, "请求头过多或过大", "The request has too many or too large headers"},
    {Message::AmbiguousFraming, "请求格式不正确", "The request's length is given in conflicting ways"},
};

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Matches a whole primary tag: "en", "EN-us" and "en_GB" match "en", but "english" does not, as a
// "g" follows. The tag must be given in lower case, since only the range is lowered.
bool startsWithTag(std::string_view range, std::string_view tag)
{
    if (range.size() < tag.size())
        return false;
    for (std::size_t i = 0; i < tag.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(range[i])) != tag[i])
            return false;
    return range.size() == tag.size() || range[tag.size()] == '-' || range[tag.size()] == '_';
}

} // namespace

// For "zh;q=0.5, en;q=0.8", Chinese leads with 0.5 until English replaces it with 0.8. In "fr,
// en;q=0.3" the French range is skipped and English wins.
Language Messages::languageFor(std::string_view header)
{
    // Highest quality wins; on a tie the earlier range wins.
    double best = 0.0;
    Language result = Language::Chinese;
    while (!header.empty()) {
        const auto comma = header.find(',');
        auto item = header.substr(0, comma);
        // The header is shortened before the item is examined, so the continue for an unknown
        // language cannot loop forever.
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);

        const auto semicolon = item.find(';');
        const auto range = trim(item.substr(0, semicolon));
        double quality = 1.0;
        if (semicolon != std::string_view::npos) {
            const auto param = trim(item.substr(semicolon + 1));
            // A range without a q value keeps 1.0. The copy gives strtod the terminating null a
            // view lacks; text that is not a number yields 0.
            if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
                quality = std::strtod(std::string(param.substr(2)).c_str(), nullptr);
        }
        Language language;
        if (startsWithTag(range, "zh"))
            language = Language::Chinese;
        else if (startsWithTag(range, "en"))
            language = Language::English;
        else
            continue;
        // As best starts at 0, a range with q=0 is never chosen, even when it is the only one.
        if (quality > best) {
            best = quality;
            result = language;
        }
    }
    return result;
}

// Returns string literals, so the caller frees nothing and the pointer stays valid; it is never
// null.
const char *Messages::text(Message message, Language language)
{
    const auto it = std::find_if(std::begin(kTexts), std::end(kTexts),
                                 [&](const Entry &entry) { return entry.message == message; });
    if (it == std::end(kTexts))
        return "";
    return language == Language::English ? it->english : it->chinese;
}

} // namespace server
