/*
 * Looks up the account service's address in the stored preferences at each call, with a built-in
 * default.
 */
#include "app/account/AccountSettings.h"

#include "app/core/StorageManager.h"

namespace AccountSettings
{

QUrl baseAddress()
{
    const std::optional<std::string> stored = StorageManager::instance().getString(kBaseAddressKey);
    // An empty stored text counts as none.
    if (!stored || stored->empty())
        return QUrl(QString::fromLatin1(kDefaultBaseAddress));
    return QUrl(QString::fromStdString(*stored));
}

} // namespace AccountSettings
