#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The account service's endpoints with what the application does with their answers. Screens call these
// and only show the outcome; every request goes through Request::instance().
namespace Account
{

inline constexpr const char *kLoginPath = "/m/api/login";
inline constexpr const char *kRegisterPath = "/m/api/register";
inline constexpr const char *kUserInfoPath = "/m/api/user_info";
inline constexpr const char *kSwiperImagesPath = "/m/api/swiper_images";
inline constexpr const char *kUploadConfigPath = "/m/api/upload_config";
inline constexpr const char *kDownloadConfigPath = "/m/api/download_config";
inline constexpr const char *kLogoutPath = "/m/api/logout";

// ok: the service accepted the request and its answer was applied. message: the text for the message
// dialog (the service's or the client's failure text; on success the confirmation, or "" where there is
// none). A reply of the wrong form changes nothing and ends as a failure with a clear message.
using Done = std::function<void(bool ok, const QString &message)>;

// Signs in: the user becomes Global's user, is stored ("KUser" without the token, the token in the
// credential store) and LoginOrLogoutEvent is fired before onDone(true, "").
void login(const QString &username, const QString &password, Done onDone);

// Creates an account; nothing is stored and nobody is signed in.
void registerUser(const QString &userName, const QString &email, const QString &phoneNumber,
                  const QString &password, Done onDone);

// The home page's banner image addresses, in the service's order. Failures are silent: onImages is not
// called and the caller keeps its previous list.
void loadSwiperImages(std::function<void(const QStringList &images)> onImages);

// Sends Global's configuration; success message tr("上传成功").
void uploadConfig(Done onDone);

// Replaces Global's configuration in memory (it is not stored) with the one kept by the service; success
// message tr("同步成功").
void downloadConfig(Done onDone);

// Asks the service to end the signed-in session (its token stops working there). Sent for effect: nothing
// waits for it and the local sign-out does not depend on its answer; a failure is only logged. Call it
// while Global's user is still set, since the request carries that user's token.
void logout();

} // namespace Account
