#pragma once

#include <QString>

class MyTextField;
class QLabel;

// The settings screens' mark on a field whose text is not the whole number it must hold (the style sheet
// draws a field with the "invalid" property in red).
namespace FieldMarks
{

void markInvalid(MyTextField *field, bool invalid);

// Why a text is refused where a whole number belongs, in the current language.
QString notIntegerReason(const QString &text);

// Marks the field as refused and says why: the reason becomes the field's tool tip and accessible
// description, and the text of message (a label next to the field's row, shown while it has a text).
// An empty reason clears the mark and the message.
void refuse(MyTextField *field, QLabel *message, const QString &reason);

} // namespace FieldMarks
