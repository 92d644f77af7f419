/*
 * Keeps the signed-in account in Global in step with the stored copy and the service. At start-up
 * loadUser puts the stored account into Global and then starts refreshUser; loadUserInfo starts
 * the same refresh on request. A usable reply replaces Global's user, is saved to UserStore and is
 * announced through LoginOrLogoutEvent, in that order. A failed, unusable or outdated reply is
 * only logged and leaves the account as it was.
 */
#include "app/account/UserRefresh.h"

#include "app/account/Account.h"
#include "app/account/Request.h"
#include "app/account/RequestContext.h"
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/UserStore.h"

#include <optional>
#include <string>

using json = nlohmann::ordered_json;

namespace
{

void refreshUser(std::function<void()> onDone)
{
    const Global &global = Global::instance();
    // Copied before the request goes out, since Global may hold another user by the time the reply
    // handler compares against it.
    std::optional<std::string> sentToken = global.user ? global.user->token : std::nullopt;
    Request::instance().post(
        QString::fromLatin1(Account::kUserInfoPath), json::object(),
        [sentToken, onDone = std::move(onDone)](const std::optional<json> &data) {
            Global &global = Global::instance();
            // The answer belongs to the account that asked: a sign-out or another sign-in meanwhile wins.
            if (!global.user || global.user->token != sentToken) {
                RequestContext::log(
                    QStringLiteral("user refresh reply dropped: the account changed meanwhile"));
                return;
            }
            std::string error;
            std::optional<User> user;
            if (data && data->is_object())
                user = User::fromJson(*data, &error);
            else
                error = "no account data";
            // Covers both a reply that is no JSON object and one that User::fromJson rejects;
            // error holds the reason for the log.
            if (!user) {
                RequestContext::log(
                    QStringLiteral("user refresh reply not usable: %1").arg(QString::fromStdString(error)));
                return;
            }
            // The service need not repeat the token it has just accepted; dropping it would sign the
            // account out of the service while the window still shows it signed in.
            if (!user->hasToken())
                user->token = sentToken;
            // Global is updated before the event fires, so a listener that reads it gets the new
            // account.
            global.user = *user;
            UserStore::save(*user);
            eventBus().fire(LoginOrLogoutEvent{});
            if (onDone)
                onDone();
        },
        [](const QString &message) {
            RequestContext::log(QStringLiteral("user refresh failed, stored account kept: %1").arg(message));
        });
}

} // namespace

void loadUser(std::function<void()> onRestored)
{
    UserStore::load([onRestored = std::move(onRestored)](std::optional<User> user) {
        if (!user) {
            if (onRestored)
                onRestored();
            return;
        }
        Global::instance().user = std::move(*user);
        // Must follow the assignment above, because refreshUser takes the token to compare from
        // Global.
        refreshUser({});
        if (onRestored)
            onRestored();
    });
}

namespace Util
{

void loadUserInfo(std::function<void()> onDone)
{
    const Global &global = Global::instance();
    if (!global.user || !global.user->hasToken())
        return;
    refreshUser(std::move(onDone));
}

} // namespace Util
