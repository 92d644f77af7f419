#include "app/rules/AccountFormRules.h"

#include <QRegularExpression>

namespace AccountFormRules
{

bool containsEmailAddress(const QString &text)
{
    // The address form is local part, "@", one or more labels each followed by a dot, and a final label.
    // Because the search is not anchored, a text contains such a run exactly when it contains one local
    // character, "@", one label, a dot and one word character: that shorter run is itself an address, and
    // every address begins with one. Searching for the shorter form gives the same answer without the
    // nested repetition, whose backtracking gives up on very long texts. ASCII classes are spelled out
    // rather than \w so that no option or locale can widen them.
    static const QRegularExpression pattern(QStringLiteral(
        "[A-Za-z0-9_!#$%&'*+/=?^`{|}~-]@[A-Za-z0-9_](?:[A-Za-z0-9_-]*[A-Za-z0-9_])?\\.[A-Za-z0-9_]"));
    return pattern.match(text).hasMatch();
}

LoginErrors checkLogin(const QString &account, const QString &password)
{
    LoginErrors errors;
    if (account.isEmpty())
        errors.account = kAccountEmptyMessage;
    if (password.isEmpty())
        errors.password = kPasswordEmptyMessage;
    return errors;
}

RegisterErrors checkRegister(const QString &email, const QString &password, const QString &confirmation)
{
    RegisterErrors errors;
    if (!containsEmailAddress(email))
        errors.email = kEmailMessage;
    if (password.isEmpty())
        errors.password = kPasswordEmptyMessage;
    if (confirmation.isEmpty())
        errors.confirmation = kPasswordEmptyMessage;
    else if (confirmation != password)
        errors.confirmation = kMismatchMessage;
    return errors;
}

} // namespace AccountFormRules
