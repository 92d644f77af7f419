#pragma once

#include <functional>

// Keeping the signed-in account current: the start-up restore and refresh, and the refresh a screen asks
// for before it checks the account's rights.

// Restores the stored account into Global (the token comes from the credential store) and refreshes it
// from the service in the background. Nothing stored: nothing happens and nothing is sent. A failed
// refresh keeps the restored account. onRestored (for start-up and tests) runs once the stored account,
// if any, is in Global; it does not wait for the refresh. Fits StartupHooks::loadUser as it is.
void loadUser(std::function<void()> onRestored = {});

namespace Util
{

// While Global's user has a token: refreshes it from the service and, on success, calls onDone after
// LoginOrLogoutEvent. Without a token nothing is sent and onDone is not called; on failure neither.
void loadUserInfo(std::function<void()> onDone = {});

} // namespace Util
