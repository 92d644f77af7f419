/*
 * Marks fields as refused through a dynamic property and spreads the reason to tool tip,
 * accessible description and label.
 */
#include "app/ui/widgets/FieldMarks.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/MyTextField.h"

#include <QLabel>
#include <QStyle>

void FieldMarks::markInvalid(MyTextField *field, bool invalid)
{
    QWidget *edit = field->lineEdit();
    // An unset property reads as false, so clearing an unmarked field costs no new polish.
    if (edit->property("invalid").toBool() == invalid)
        return;
    edit->setProperty("invalid", invalid);
    // Property selectors are only re-read on a new polish.
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
}

QString FieldMarks::notIntegerReason(const QString &text)
{
    // Text of spaces alone counts as empty; quoting it would show nothing readable.
    if (text.trimmed().isEmpty())
        return i18n::qtr("请输入整数");
    return i18n::qtr("“%1”不是整数，请输入整数").arg(text);
}

void FieldMarks::refuse(MyTextField *field, QLabel *message, const QString &reason)
{
    markInvalid(field, !reason.isEmpty());
    field->lineEdit()->setToolTip(reason);
    field->lineEdit()->setAccessibleDescription(reason);
    if (message) {
        message->setText(reason);
        message->setVisible(!reason.isEmpty());
    }
}
