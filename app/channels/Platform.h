#pragma once

#include <string>

namespace Platform
{

// Whether the runner on this platform has a status menu (the tray menu on Linux, the status bar on macOS):
// the status-menu traffic and the build-version query depend on it.
bool hasStatusMenu(const std::string &platformText);

} // namespace Platform
