#pragma once

class MyTextField;

// The settings screens' mark on a field whose text is not the whole number it must hold (the style sheet
// draws a field with the "invalid" property in red).
namespace FieldMarks
{

void markInvalid(MyTextField *field, bool invalid);

} // namespace FieldMarks
