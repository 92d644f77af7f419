/*
 * A plain, case-sensitive search, so text around the platform name does not matter.
 */
#include "app/channels/Platform.h"

namespace Platform
{

bool hasStatusMenu(const std::string &platformText)
{
    return platformText.find("macOS") != std::string::npos || platformText.find("Linux") != std::string::npos;
}

} // namespace Platform
