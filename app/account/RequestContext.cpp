/*
 * Copies the identification, token and language out of Global into a separate value, so later
 * changes to Global do not alter a request already being built.
 */
#include "app/account/RequestContext.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"

namespace
{

QString text(const std::optional<std::string> &value)
{
    return QString::fromStdString(value.value_or(std::string()));
}

} // namespace

RequestContext RequestContext::current()
{
    const Global &global = Global::instance();
    RequestContext context;
    // Before the plug-in has answered these are unset; the service receives them as empty texts.
    context.version = text(global.softVersion);
    context.build = text(global.softBuildVersion);
    context.devVersion = global.fan.version;
    context.serialNumber = QString::fromStdString(global.serialNumber);
    context.platform = QString::fromStdString(global.platform);
    // The token stays unset when nobody is signed in, and Request then sends no token header.
    if (global.user && global.user->hasToken())
        context.token = QString::fromStdString(*global.user->token);
    // An unset and an empty language code both fall back to "zh", so the language is never empty.
    const QString language = text(global.config.langCode);
    context.language = language.isEmpty() ? QStringLiteral("zh") : language;
    return context;
}

void RequestContext::log(const QString &line)
{
    LogUtil::info(line.toStdString());
}
