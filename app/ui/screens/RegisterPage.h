#pragma once

#include "app/ui/screens/AccountFormPage.h"

class AccountFormField;

// The registration form. One hidden flag covers both password fields. A successful registration closes the
// panel without signing anyone in; a failure shows the service's text in a message dialog.
class RegisterPage : public AccountFormPage
{
    Q_OBJECT
public:
    explicit RegisterPage(QWidget *parent = nullptr);

protected:
    void retranslate() override;
    void submit() override;
    void switchForm() override;

private:
    // Taken from the password field on every change; the confirmation is checked against it.
    QString m_passwordText;
    AccountFormField *m_userName;
    AccountFormField *m_email;
    AccountFormField *m_phone;
    AccountFormField *m_password;
    AccountFormField *m_confirmation;
};
