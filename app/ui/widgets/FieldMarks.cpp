#include "app/ui/widgets/FieldMarks.h"

#include "app/ui/components/MyTextField.h"

#include <QStyle>

void FieldMarks::markInvalid(MyTextField *field, bool invalid)
{
    QWidget *edit = field->lineEdit();
    if (edit->property("invalid").toBool() == invalid)
        return;
    edit->setProperty("invalid", invalid);
    // Property selectors are only re-read on a new polish.
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
}
