#pragma once

#include <QString>

#include <optional>
#include <string>

// The checks of the sign-in and registration forms, apart from the widgets. A message is the text shown
// under its field: a translation key except the e-mail message, which is shown as it stands
// (kEmailMessageShownAsIs tells the two apart).
namespace AccountFormRules
{

inline constexpr const char *kAccountEmptyMessage = "请输入用户名、手机号或邮箱";
inline constexpr const char *kPasswordEmptyMessage = "请输入密码";
inline constexpr const char *kEmailMessage = "请输入正确的邮箱地址";
inline constexpr const char *kMismatchMessage = "2次输入的密码不一致";

// True when the text contains an e-mail address anywhere in it: the check is not anchored, so an address
// between other words passes. Local part: runs of letters, digits, "_" and !#$%&'*+/=?^`{|}~- joined by
// single dots; after the "@", one or more labels each followed by a dot and a final label; a label is
// letters, digits, "_" and "-" that neither starts nor ends with "-". Letters and digits are ASCII only.
bool containsEmailAddress(const QString &text);

struct LoginErrors {
    std::optional<std::string> account;
    std::optional<std::string> password;
    bool ok() const { return !account && !password; }
};
LoginErrors checkLogin(const QString &account, const QString &password);

struct RegisterErrors {
    std::optional<std::string> email;
    std::optional<std::string> password;
    std::optional<std::string> confirmation;
    bool ok() const { return !email && !password && !confirmation; }
};
// User name and phone number are not checked; the confirmation is checked against the password text as it
// is now.
RegisterErrors checkRegister(const QString &email, const QString &password, const QString &confirmation);

} // namespace AccountFormRules
