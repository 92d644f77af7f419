#pragma once

#include <QUrl>

// Where the account service lives. The address is a preference so an installation can point at another
// service; without one the reference service on this computer is used.
namespace AccountSettings
{

inline constexpr const char *kBaseAddressKey = "accountService";
inline constexpr const char *kDefaultBaseAddress = "http://127.0.0.1:8080";

// The stored address, or the default when none is stored (or the preferences are not open yet).
QUrl baseAddress();

} // namespace AccountSettings
