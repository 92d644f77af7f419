#pragma once

#include <functional>
#include <string>

// The core's view of the translation function: the localization library installs itself here, so records
// in the core (statusMenuRecord) translate without depending on it. Until something is installed, keys come
// back unchanged, which is also what the localization does before its tables are loaded.
namespace Translation
{

using Translator = std::function<std::string(const std::string &key)>;

void setTranslator(Translator translator);
std::string translate(const std::string &key);

} // namespace Translation
