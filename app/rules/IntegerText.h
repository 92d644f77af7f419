#pragma once

#include <optional>
#include <string_view>

// Reading the whole numbers the settings screens expect in their fields.
namespace IntegerText
{

// The decimal integer the text holds (an optional sign, then digits; blanks around it are ignored).
// Empty text gives 0 when emptyIsZero, no value otherwise; anything else that is not an int gives no value.
std::optional<int> parse(std::string_view text, bool emptyIsZero);

} // namespace IntegerText
