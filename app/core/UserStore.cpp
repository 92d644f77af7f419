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
    return json.dump();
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
    std::string error;
    auto user = User::fromJsonText(*stored, &error);
    if (!user) {
        LogUtil::info("stored KUser ignored, signed out: " + error);
        onDone(std::nullopt);
        return;
    }
    if (user->hasToken()) {
        // Written before the token moved to the credential store; save() moves it there.
        onDone(std::move(user));
        return;
    }
    user->token.reset();
    storage.credentialStore().read(kTokenKey, [user = std::move(*user), onDone = std::move(onDone)](
                                                  const CredentialStore::Outcome &outcome) {
        User restored = user;
        if (outcome.status == CredentialStore::Status::Ok)
            restored.token = outcome.secret;
        else if (outcome.status == CredentialStore::Status::Unavailable)
            noteNotRemembered(outcome.error);
        onDone(std::move(restored));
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
        [text = std::move(text), onDone = std::move(onDone)](const CredentialStore::Outcome &outcome) {
            auto &storage = StorageManager::instance();
            if (outcome.status == CredentialStore::Status::Ok) {
                storage.setString(StorageManager::kUserKey, text);
                if (onDone)
                    onDone(true);
                return;
            }
            // Without the token a stored account would come back signed in but unusable.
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
