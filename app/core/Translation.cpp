/*
 * Keeps one process-wide translation function that each install replaces; while none is set, a
 * lookup returns the key itself.
 */
#include "app/core/Translation.h"

namespace
{

Translation::Translator &installed()
{
    static Translation::Translator translator;
    return translator;
}

} // namespace

void Translation::setTranslator(Translator translator)
{
    installed() = std::move(translator);
}

std::string Translation::translate(const std::string &key)
{
    const auto &translator = installed();
    return translator ? translator(key) : key;
}
