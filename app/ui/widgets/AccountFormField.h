#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QToolButton;

// One field of the sign-in and registration forms: the text field with its label, the message of a failed
// check under it, and for passwords an eye button that asks to show or hide the characters.
class AccountFormField : public QWidget
{
    Q_OBJECT
public:
    AccountFormField(const QString &name, bool password, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *eye() const { return m_eye; } // null for a plain field
    QString text() const;

    void setLabel(const QString &label);
    // Shows the message under the field, or hides it.
    void setError(const std::optional<QString> &message);
    QString error() const;
    void setHidden(bool hidden); // password characters hidden or shown

private:
    QLabel *m_label;
    QLineEdit *m_edit;
    QToolButton *m_eye = nullptr;
    QLabel *m_error;
};
