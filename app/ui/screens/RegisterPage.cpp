/*
 * Collects five account fields and registers a user once the entries pass checkRegister. The
 * password is mirrored into m_passwordText as it is typed, and submit() uses that copy both for
 * the check and for the request. The shared page behaviour, such as password hiding and the
 * request's callback, comes from AccountFormPage.
 */
#include "app/ui/screens/RegisterPage.h"
#include "app/ui/screens/LoginPage.h"

#include "app/account/Account.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/widgets/AccountFormField.h"
#include "app/rules/AccountFormRules.h"

#include <QLineEdit>
#include <QVBoxLayout>

RegisterPage::RegisterPage(QWidget *parent)
    : AccountFormPage(QStringLiteral("register"), parent),
      m_userName(new AccountFormField(QStringLiteral("register.userName"), false, this)),
      m_email(new AccountFormField(QStringLiteral("register.email"), false, this)),
      m_phone(new AccountFormField(QStringLiteral("register.phone"), false, this)),
      m_password(new AccountFormField(QStringLiteral("register.password"), true, this)),
      m_confirmation(new AccountFormField(QStringLiteral("register.confirmation"), true, this))
{
    for (AccountFormField *field : {m_userName, m_email, m_phone, m_password, m_confirmation})
        fields()->addWidget(field);
    for (AccountFormField *field : {m_password, m_confirmation})
        addPasswordField(field);
    // The copy starts empty, so submitting with an untouched password field checks an empty
    // password.
    connect(m_password->edit(), &QLineEdit::textChanged, this,
            [this](const QString &text) { m_passwordText = text; });
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Comes last because it labels all five fields. Called from a constructor, it runs this
    // class's version even if a subclass overrides it.
    retranslate();
}

void RegisterPage::retranslate()
{
    setTexts(i18n::qtr("注册"), i18n::qtr("注册"), i18n::qtr("已注册？"), i18n::qtr("点击登录"));
    m_userName->setLabel(i18n::qtr("用户名"));
    m_email->setLabel(i18n::qtr("邮箱"));
    m_phone->setLabel(i18n::qtr("手机号"));
    m_password->setLabel(i18n::qtr("密码"));
    m_confirmation->setLabel(i18n::qtr("确认密码"));
}

void RegisterPage::submit()
{
    using namespace AccountFormRules;
    // The user name and the phone number take no part in this check and go out as typed.
    const RegisterErrors errors = checkRegister(m_email->text(), m_passwordText, m_confirmation->text());
    // The e-mail message is shown as it stands, the others translated.
    m_email->setError(errors.email ? std::optional(QString::fromUtf8(*errors.email)) : std::nullopt);
    // Errors are set on each attempt, not just on failure, so a corrected field receives nullopt
    // in place of its earlier message.
    m_password->setError(errors.password ? std::optional(i18n::qtr(*errors.password)) : std::nullopt);
    m_confirmation->setError(errors.confirmation ? std::optional(i18n::qtr(*errors.confirmation))
                                                 : std::nullopt);
    if (!errors.ok())
        return;

    // startRequest() is evaluated only past the check, so a refused form never begins a request.
    Account::registerUser(m_userName->text(), m_email->text(), m_phone->text(), m_passwordText,
                          startRequest());
}

void RegisterPage::switchForm()
{
    replaceWith(new LoginPage);
}
