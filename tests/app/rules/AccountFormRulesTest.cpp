// The checks behind the sign-in and registration forms.
#include "app/rules/AccountFormRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace AccountFormRules;

namespace
{

// One row of the address table: a text and whether an address is to be found in it. The text is
// UTF-8, so it goes through QString::fromUtf8 before the check sees it.
struct EmailCase {
    const char *text;
    bool passes;
};

TEST(AccountFormRules, EmailCheckIsTheUnanchoredAddressPattern)
{
    const EmailCase cases[] = {
        {"li@example.com", true},
        {"a@b.c", true},
        // One label after the at sign and no dot: not an address.
        {"li@localhost", false},
        {"li@example.", false},
        // Dotted local part, three labels after the at sign.
        {"li.wei.zhang@mail.example.com", true},
        // Not anchored: other words and blanks around an address.
        {"mail me at  li.wei@example.com  please", true},
        {"请发到 li@example.com 谢谢", true},
        {"li@example.com-", true},
        // A broken local part still contains a valid address further on.
        {"li..wei@example.com", true},
        {"li wei@example.com", true},
        {"every local sign !#$%&'*+/=?^`{|}~-@example.com", true},
        {"li_wei@exa_mple.co-op.org", true},
        {"", false},
        {"@example.com", false},
        {"li@", false},
        {"li.@", false},
        {"li@.example.com", false},
        {"li@-example.com", false},
        {"li@example-.com", false},
        {"li@example..com", false},
        {"li(at)example.com", false},
        // Letters and digits are ASCII only.
        {"李@example.com", false},
        {"ｌｉ@example.com", false},
        {"li@例子.中国", false},
    };
    for (const EmailCase &c : cases) {
        // The rows share one assertion, so the trace is what names the failing text.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(containsEmailAddress(QString::fromUtf8(c.text)), c.passes);
    }
}

TEST(AccountFormRules, EmailCheckCopesWithVeryLongText)
{
    // A search that recurses per character or starts over at many positions could exhaust the
    // stack or take very long on 200000 characters.
    const QString noAt(200000, u'a');
    EXPECT_FALSE(containsEmailAddress(noAt + u'@'));
    // Fails twice over: nothing stands before the at sign, and the label after it starts with a
    // hyphen.
    EXPECT_FALSE(containsEmailAddress(u'@' + QString(200000, u'-')));
    EXPECT_TRUE(containsEmailAddress(noAt + QStringLiteral("@example.com")));
    QString labels;
    // Makes 20000 labels, 80000 characters in total, before the closing "cn". A hyphen inside a
    // label is allowed.
    for (int i = 0; i < 20000; ++i)
        labels += QStringLiteral("a-b.");
    EXPECT_TRUE(containsEmailAddress(QStringLiteral("li@") + labels + QStringLiteral("cn")));
    // A label may hold hyphens but not end in one. These 100000 letters and 100000 hyphens fail
    // directly before ".cn", and the same label passes once a "b" closes it.
    const QString longLabel = QString(100000, u'a') + QString(100000, u'-');
    EXPECT_FALSE(containsEmailAddress(QStringLiteral("li@") + longLabel + QStringLiteral(".cn")));
    EXPECT_TRUE(containsEmailAddress(QStringLiteral("li@") + longLabel + QStringLiteral("b.cn")));
}

struct LoginCase {
    const char *account;
    const char *password;
    // std::nullopt says that the field gets no message, which is not the same as an empty message.
    std::optional<std::string> accountMessage;
    std::optional<std::string> passwordMessage;
};

TEST(AccountFormRules, LoginNeedsBothFields)
{
    const std::string noAccount = "请输入用户名、手机号或邮箱";
    const std::string noPassword = "请输入密码";
    const LoginCase cases[] = {
        {"", "", noAccount, noPassword},
        {"li", "", std::nullopt, noPassword},
        {"", "secret", noAccount, std::nullopt},
        {"li", "secret", std::nullopt, std::nullopt},
        // Blanks are text: only an empty field is refused.
        {" ", " ", std::nullopt, std::nullopt},
    };
    for (const LoginCase &c : cases) {
        SCOPED_TRACE(std::string(c.account) + "/" + c.password);
        const LoginErrors errors = checkLogin(QString::fromUtf8(c.account), QString::fromUtf8(c.password));
        EXPECT_EQ(errors.account, c.accountMessage);
        EXPECT_EQ(errors.password, c.passwordMessage);
        // ok() has to agree with the two messages: true for the rows that expect neither, false as
        // soon as one is expected.
        EXPECT_EQ(errors.ok(), !c.accountMessage && !c.passwordMessage);
    }
}

// The messages stand in the order of the three inputs and are independent of each other, so a row
// can expect several at once.
struct RegisterCase {
    const char *email;
    const char *password;
    const char *confirmation;
    std::optional<std::string> emailMessage;
    std::optional<std::string> passwordMessage;
    std::optional<std::string> confirmationMessage;
};

TEST(AccountFormRules, RegistrationChecksEmailPasswordAndConfirmation)
{
    const std::string badEmail = "请输入正确的邮箱地址";
    const std::string noPassword = "请输入密码";
    const std::string mismatch = "2次输入的密码不一致";
    // In the first row the two passwords are equal, both empty, and the confirmation still gets a
    // message: emptiness counts before equality. An empty password with a filled confirmation
    // gives two messages, one for the missing password and one for the mismatch.
    const RegisterCase cases[] = {
        {"", "", "", badEmail, noPassword, noPassword},
        {"li@example.com", "secret", "secret", std::nullopt, std::nullopt, std::nullopt},
        {"li@example", "secret", "secret", badEmail, std::nullopt, std::nullopt},
        // One character apart, either way.
        {"li@example.com", "secret", "secreT", std::nullopt, std::nullopt, mismatch},
        {"li@example.com", "secret", "secret1", std::nullopt, std::nullopt, mismatch},
        // An empty confirmation asks for a password rather than reporting a mismatch.
        {"li@example.com", "secret", "", std::nullopt, std::nullopt, noPassword},
        {"li@example.com", "", "secret", std::nullopt, noPassword, mismatch},
    };
    for (const RegisterCase &c : cases) {
        SCOPED_TRACE(std::string(c.email) + "/" + c.password + "/" + c.confirmation);
        const RegisterErrors errors = checkRegister(QString::fromUtf8(c.email), QString::fromUtf8(c.password),
                                                    QString::fromUtf8(c.confirmation));
        EXPECT_EQ(errors.email, c.emailMessage);
        EXPECT_EQ(errors.password, c.passwordMessage);
        EXPECT_EQ(errors.confirmation, c.confirmationMessage);
    }
}

} // namespace
