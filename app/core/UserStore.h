#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/User.h"

// Persistence of the signed-in account: "KUser" holds the account's JSON text without "token"; the token
// lives in the credential store (StorageManager::credentialStore()) and is put back on every load. A stored
// "KUser" that still carries a token (written before the credential store was used) is loaded with it and
// the next save moves the token out of the text.
//
// An account is only restored with its token: no token in the store signs out (and clears the stale
// "KUser"); a store that is locked or does not answer signs out for this run only and leaves "KUser" for
// the next run.
//
// When the store does not take a new token, a "KUser" of the same account stays (the store still holds
// that account's earlier token). Otherwise the account cannot be remembered: save() writes "" under
// "KUser", the caller keeps the account in Global for this run, one log line says so, and
// signInNotRemembered() tells the window to say it too.
class UserStore
{
public:
    static constexpr const char *kTokenKey = "token";

    // Reads "KUser" (field by field, see loadConfig) and the token. Empty result for no, empty or
    // unusable stored text, and for an account whose token cannot be read.
    static void load(std::function<void(std::optional<User>)> onDone);

    // load() into Global's user (left as it is when nothing usable is stored), then onDone.
    static void restore(std::function<void()> onDone);

    // Stores the account. `remembered` is false when the account will not survive this run.
    static void save(const User &user, std::function<void(bool remembered)> onDone = {});

    // Sign-out: "" under "KUser" and the token removed from the credential store.
    static void clear(std::function<void()> onDone = {});

    // True once a credential store failure meant that a sign-in is not remembered across runs.
    static bool signInNotRemembered();
    static void resetForTests();
};
