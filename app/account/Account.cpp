/*
 * Sends the account requests through the shared Request and applies the answers to Global, the
 * user store and the event bus. A function returns once its request is handed over; the outcome
 * arrives later, through exactly one of the two callbacks given to post. Where a success callback
 * needs the reply's data it checks the form first, so a reply that reports success can still end
 * as a failure here. An empty onDone is allowed throughout. Only a successful login or
 * downloadConfig changes Global.
 */
#include "app/account/Account.h"

#include "app/account/Request.h"
#include "app/account/RequestContext.h"
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/i18n/MyLocalizations.h"
#include "app/core/UserStore.h"

#include <string>

using json = nlohmann::ordered_json;

namespace Account
{

namespace
{

// Adapts a Done to the failure callback that post expects: the message passes through unchanged
// with ok set to false. An empty Done is skipped, since calling an empty std::function throws.
Request::Failure failWith(Done onDone)
{
    return [onDone = std::move(onDone)](const QString &message) {
        if (onDone)
            onDone(false, message);
    };
}

} // namespace

void login(const QString &username, const QString &password, Done onDone)
{
    json params = {{"username", username.toStdString()}, {"password", password.toStdString()}};
    // Both callbacks hold their own copy of onDone; post runs just one of them, so the caller
    // hears a single outcome.
    Request::instance().post(
        QString::fromLatin1(kLoginPath), std::move(params),
        [onDone](const std::optional<json> &data) {
            std::string error;
            std::optional<User> user;
            if (data && data->is_object())
                user = User::fromJson(*data, &error);
            else
                error = "no account data";
            // Without a token nothing later could be authorised, so such an answer cannot sign anyone in.
            if (user && !user->hasToken()) {
                // Clearing the user sends this case through the same failure branch as an
                // unreadable reply, before Global or the store is touched.
                user.reset();
                error = "no token";
            }
            if (!user) {
                RequestContext::log(
                    QStringLiteral("sign-in reply not usable: %1").arg(QString::fromStdString(error)));
                if (onDone)
                    onDone(false, i18n::qtr("账号服务的登录回复无法使用"));
                return;
            }
            // Global is set before the event fires, so a listener that reads Global's user finds
            // the new one; onDone comes last, when all of this is in place.
            Global::instance().user = *user;
            UserStore::save(*user);
            eventBus().fire(LoginOrLogoutEvent{});
            if (onDone)
                onDone(true, QString());
        },
        failWith(onDone));
}

void registerUser(const QString &userName, const QString &email, const QString &phoneNumber,
                  const QString &password, Done onDone)
{
    json params = {{"userName", userName.toStdString()},
                   {"email", email.toStdString()},
                   {"phoneNumber", phoneNumber.toStdString()},
                   {"password", password.toStdString()}};
    Request::instance().post(
        QString::fromLatin1(kRegisterPath), std::move(params),
        [onDone](const std::optional<json> &) {
            // Any "data" is ignored: registration signs nobody in.
            if (onDone)
                onDone(true, QString());
        },
        failWith(onDone));
}

void loadSwiperImages(std::function<void(const QStringList &images)> onImages)
{
    // The failure callback only logs, so onImages can be moved into the success callback instead
    // of copied.
    Request::instance().post(
        QString::fromLatin1(kSwiperImagesPath), json::object(),
        [onImages = std::move(onImages)](const std::optional<json> &data) {
            QStringList images;
            // One item that is not a string rejects the whole list: ["a", 3] delivers nothing, and
            // without this check get would throw on the 3. An empty array passes and delivers an
            // empty list.
            const bool usable =
                data && data->is_array() &&
                std::all_of(data->begin(), data->end(), [](const json &item) { return item.is_string(); });
            if (!usable) {
                RequestContext::log(
                    QStringLiteral("banner image reply ignored: \"data\" is not a list of texts"));
                return;
            }
            for (const json &item : *data)
                images.append(QString::fromStdString(item.get<std::string>()));
            if (onImages)
                onImages(images);
        },
        [](const QString &message) {
            RequestContext::log(QStringLiteral("banner images not loaded: %1").arg(message));
        });
}

void uploadConfig(Done onDone)
{
    // The configuration is turned into JSON at the call, so edits made while the request is under
    // way are not part of it. Request adds its identification fields to this object and overwrites
    // keys of the same name.
    Request::instance().post(
        QString::fromLatin1(kUploadConfigPath), Global::instance().config.toJson(),
        [onDone](const std::optional<json> &) {
            if (onDone)
                onDone(true, i18n::qtr("上传成功"));
        },
        failWith(onDone));
}

void downloadConfig(Done onDone)
{
    Request::instance().post(
        QString::fromLatin1(kDownloadConfigPath), json::object(),
        [onDone](const std::optional<json> &data) {
            // The configuration is expected as JSON text inside a string; a nested object under
            // "data" is refused.
            std::string error;
            std::optional<Config> config;
            if (data && data->is_string())
                config = Config::fromJsonText(data->get<std::string>(), &error);
            else
                error = "\"data\" is not a configuration text";
            if (!config) {
                RequestContext::log(QStringLiteral("downloaded configuration ignored: %1")
                                        .arg(QString::fromStdString(error)));
                if (onDone)
                    onDone(false, i18n::qtr("下载的配置无法使用"));
                return;
            }
            // Kept in memory only; the user stores it by saving a setting. Out-of-range fields (which would
            // stop the control or drop the unit) keep this computer's values, and so do its remembered unit
            // and automatic mode.
            Global &global = Global::instance();
            std::vector<std::string> refused;
            global.config = Config::adoptDownloaded(global.config, std::move(*config), &refused);
            QString message = i18n::qtr("同步成功");
            // Refused keys do not fail the download: onDone still gets true, and the message gains
            // a second line naming them, such as "a, b" for two keys.
            if (!refused.empty()) {
                QStringList keys;
                for (const std::string &key : refused)
                    keys << QString::fromStdString(key);
                RequestContext::log(QStringLiteral("downloaded configuration: out of range, kept: %1")
                                        .arg(keys.join(QStringLiteral(", "))));
                message += QLatin1Char('\n') +
                           i18n::qtr("超出范围未采用，保留本机的值：%1").arg(keys.join(QStringLiteral(", ")));
            }
            if (onDone)
                onDone(true, message);
        },
        failWith(onDone));
}

void logout()
{
    // Without a token there is no session to name to the service, so nothing is sent.
    if (!Global::instance().user || !Global::instance().user->hasToken())
        return;
    // post reads the token from Global during this call, not when the reply arrives, so the caller
    // may clear the user right afterwards.
    Request::instance().post(
        QString::fromLatin1(kLogoutPath), json::object(), [](const std::optional<json> &) {},
        [](const QString &message) {
            RequestContext::log(QStringLiteral("sign-out not confirmed by the account service: %1").arg(message));
        });
}

} // namespace Account
