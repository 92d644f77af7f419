#pragma once

#include "app/ui/screens/AccountFormPage.h"

class AccountFormField;

// The sign-in form. Its checks run only when "登录" is pressed; a request that succeeds signs the user in
// and closes the panel, one that fails shows the service's text in a message dialog and keeps the input.
class LoginPage : public AccountFormPage
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);

protected:
    void retranslate() override;
    void submit() override;
    void switchForm() override;

private:
    AccountFormField *m_account;
    AccountFormField *m_password;
};
