/*
 * Collects an account and a password, checks them and starts the sign-in request. Both the Enter
 * key in the password field and the base form lead to submit(), which stops at the first failed
 * check round and otherwise hands both texts to Account::login with the callback from
 * startRequest().
 */
#include "app/ui/screens/LoginPage.h"
#include "app/ui/screens/RegisterPage.h"

#include "app/account/Account.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/widgets/AccountFormField.h"
#include "app/rules/AccountFormRules.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace
{

// An absent key stays absent instead of becoming an empty message.
std::optional<QString> translated(const std::optional<std::string> &key)
{
    if (!key)
        return std::nullopt;
    return i18n::qtr(*key);
}

} // namespace

LoginPage::LoginPage(QWidget *parent)
    : AccountFormPage(QStringLiteral("login"), parent),
      m_account(new AccountFormField(QStringLiteral("login.account"), false, this)),
      m_password(new AccountFormField(QStringLiteral("login.password"), true, this))
{
    fields()->addWidget(m_account);
    fields()->addWidget(m_password);
    addPasswordField(m_password);
    connect(m_account->edit(), &QLineEdit::returnPressed, this, [this] { m_password->edit()->setFocus(); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    // Virtual, but already resolves to this class's version, since the base constructor has
    // finished.
    retranslate();
}

void LoginPage::retranslate()
{
    setTexts(i18n::qtr("登录"), i18n::qtr("登录"), i18n::qtr("没有账号？"), i18n::qtr("点击注册"));
    m_account->setLabel(i18n::qtr("用户名 手机号 邮箱 "));
    m_password->setLabel(i18n::qtr("密码"));
}

void LoginPage::submit()
{
    const AccountFormRules::LoginErrors errors =
        AccountFormRules::checkLogin(m_account->text(), m_password->text());
    // Both fields get their result before the early return, so one press updates both.
    m_account->setError(translated(errors.account));
    m_password->setError(translated(errors.password));
    if (!errors.ok())
        return;

    Account::login(m_account->text(), m_password->text(), startRequest());
}

void LoginPage::switchForm()
{
    replaceWith(new RegisterPage);
}
