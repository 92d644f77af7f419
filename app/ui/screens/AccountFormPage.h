#pragma once

#include "app/core/EventBus.h"

#include <QWidget>

#include <functional>
#include <vector>

class AccountFormField;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// What the sign-in and registration forms share: the 30-high header band with the close button, the big
// title with its short rule, a scrolling column for the fields, "忘记密码？", the main button with the busy
// bar under it, the line with the link to the other form, the password-hidden flag that all password
// fields of a form share, and what becomes of a request's answer. Texts are set again on a language change.
class AccountFormPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 520;
    static constexpr int kHeaderHeight = 30;
    static constexpr int kTitleSize = 42;

    // Lays page (ownership taken) over the window of context in a centred panel of kWidth × kHeight.
    static void openCentred(QWidget *context, AccountFormPage *page);

    bool passwordHidden() const { return m_passwordHidden; }

protected:
    // name prefixes the object names of the shared controls ("login.submit").
    AccountFormPage(const QString &name, QWidget *parent);

    // Where the subclass puts its fields, between the title and "忘记密码？".
    QVBoxLayout *fields() const { return m_fields; }
    // Texts of the shared controls, already translated.
    void setTexts(const QString &title, const QString &submit, const QString &linkLead, const QString &link);
    // A request went out (+1) or came back (-1); the busy bar shows while any is under way. Presses are not
    // refused meanwhile.
    void addInFlight(int delta);
    int inFlight() const { return m_inFlight; }

    // Adds a password field: hidden with the form's flag, its eye button flips the flag.
    void addPasswordField(AccountFormField *field);
    void setPasswordHidden(bool hidden);

    // Marks a request as under way and returns what its answer must be given to: success closes the panel,
    // failure shows the service's text in a message dialog and keeps the input.
    std::function<void(bool ok, const QString &message)> startRequest();

    // Sets every text in the current language; called by the subclass once built, and on a language change.
    virtual void retranslate() = 0;
    virtual void submit() = 0;
    // Replaces this form by the other one in a new panel.
    virtual void switchForm() = 0;
    // Closes the panel holding this form.
    void closePanel();
    // Closes this form's panel and opens other in the same kind of panel.
    void replaceWith(AccountFormPage *other);

    QToolButton *m_close;
    QLabel *m_title;
    QPushButton *m_forgot;
    QPushButton *m_submit;
    QProgressBar *m_busy;
    QLabel *m_linkLead;
    QPushButton *m_link;

private:
    QVBoxLayout *m_fields;
    int m_inFlight = 0;
    bool m_passwordHidden = true;
    std::vector<AccountFormField *> m_passwordFields;
    Subscription m_events;
};
