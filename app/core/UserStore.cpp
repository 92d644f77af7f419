#include "app/core/UserStore.h"

#include <memory>

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"

namespace
{

bool g_notRemembered = false;

void noteNotRemembered(const std::string &why)
{
    if (g_notRemembered)
        return;
    g_notRemembered = true;
    LogUtil::info("sign-in will not be remembered after this run, no credential store is reachable: " + why);
}

std::string textWithoutToken(const User &user)
{
    auto json = user.toJson();
    json.erase("token");
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// True when "KUser" holds the account `user` (same account number).
bool sameAccountStored(const User &user)
{
    auto stored = StorageManager::instance().getString(StorageManager::kUserKey);
    if (!stored || stored->empty() || !user.id)
        return false;
    const auto json = nlohmann::json::parse(*stored, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return false;
    return User::fromStoredJson(json).id == user.id;
}

} // namespace

void UserStore::load(std::function<void(std::optional<User>)> onDone)
{
    auto &storage = StorageManager::instance();
    auto stored = storage.getString(StorageManager::kUserKey);
    if (!stored || stored->empty()) {
        onDone(std::nullopt);
        return;
    }
    const auto json = nlohmann::json::parse(*stored, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        keepUnreadableText(StorageManager::kUserKey, StorageManager::kUserBackupKey, *stored,
                           "not a JSON object, signed out");
        onDone(std::nullopt);
        return;
    }
    std::vector<std::string> badKeys;
    auto user = User::fromStoredJson(json, &badKeys);
    if (!badKeys.empty()) {
        std::string names;
        for (const auto &key : badKeys)
            names += (names.empty() ? "" : ", ") + key;
        keepUnreadableText(StorageManager::kUserKey, StorageManager::kUserBackupKey, *stored,
                           "fields of the wrong kind are left out: " + names);
    }
    if (user.hasToken()) {
        // Written before the token moved to the credential store; save() moves it there.
        onDone(std::move(user));
        return;
    }
    user.token.reset();
    storage.credentialStore().read(kTokenKey, [user = std::move(user), onDone = std::move(onDone)](
                                                  const CredentialStore::Outcome &outcome) {
        // An account without its token would look signed in while every service call fails.
        switch (outcome.status) {
        case CredentialStore::Status::Ok: {
            User restored = user;
            restored.token = outcome.secret;
            onDone(std::move(restored));
            return;
        }
        case CredentialStore::Status::NotFound:
            LogUtil::info("stored account has no token in the credential store, signed out");
            StorageManager::instance().setString(StorageManager::kUserKey, "");
            break;
        case CredentialStore::Status::Unavailable:
            // The store may answer next time: the stored account stays for the next run.
            LogUtil::info("stored account not restored in this run, the credential store is unavailable: " +
                          outcome.error);
            break;
        }
        onDone(std::nullopt);
    });
}

void UserStore::restore(std::function<void()> onDone)
{
    load([onDone = std::move(onDone)](std::optional<User> user) {
        if (user)
            Global::instance().user = std::move(user);
        if (onDone)
            onDone();
    });
}

void UserStore::save(const User &user, std::function<void(bool)> onDone)
{
    auto text = textWithoutToken(user);
    auto &credentials = StorageManager::instance().credentialStore();
    if (!user.hasToken()) {
        credentials.remove(kTokenKey, [text = std::move(text),
                                       onDone = std::move(onDone)](const CredentialStore::Outcome &) {
            StorageManager::instance().setString(StorageManager::kUserKey, text);
            if (onDone)
                onDone(true);
        });
        return;
    }
    credentials.write(
        kTokenKey, *user.token,
        [user, text = std::move(text), onDone = std::move(onDone)](const CredentialStore::Outcome &outcome) {
            auto &storage = StorageManager::instance();
            if (outcome.status == CredentialStore::Status::Ok) {
                storage.setString(StorageManager::kUserKey, text);
                if (onDone)
                    onDone(true);
                return;
            }
            // The store did not take the token. When the stored text is this very account, the store
            // still holds its earlier token: keep the sign-in (with the account's new fields), so a
            // failed refresh does not sign it out. Any other stored account would come back with a token
            // that is not its own, so it goes.
            if (sameAccountStored(user)) {
                storage.setString(StorageManager::kUserKey, text);
                LogUtil::info("token not stored, the earlier sign-in of this account is kept: " +
                              outcome.error);
                if (onDone)
                    onDone(true);
                return;
            }
            storage.setString(StorageManager::kUserKey, "");
            noteNotRemembered(outcome.error);
            if (onDone)
                onDone(false);
        });
}

void UserStore::clear(std::function<void()> onDone)
{
    auto &storage = StorageManager::instance();
    storage.setString(StorageManager::kUserKey, "");
    storage.credentialStore().remove(kTokenKey,
                                     [onDone = std::move(onDone)](const CredentialStore::Outcome &) {
                                         if (onDone)
                                             onDone();
                                     });
}

bool UserStore::signInNotRemembered()
{
    return g_notRemembered;
}

void UserStore::resetForTests()
{
    g_notRemembered = false;
}
