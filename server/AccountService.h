#pragma once

#include "server/Crypto.h"
#include "server/Messages.h"
#include "server/Storage.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace server
{

// Values of "code" in the reply envelope; 0 is success, everything else a failure with a "msg".
enum class ResultCode : int {
    Ok = 0,
    BadRequest = 1,
    WrongCredentials = 2,
    NotSignedIn = 3,
    Conflict = 4,
    TooManyAttempts = 5,
    TooLarge = 6,
    NotFound = 7,
    NoData = 8,
    ServerError = 9,
};

struct AccountSettings {
    std::chrono::seconds tokenLifetime = std::chrono::hours(24 * 30);
    // Sign-in and registration attempts one address may make per window.
    int attemptsPerAddress = 30;
    std::int64_t addressWindowSeconds = 60;
    // Failed sign-ins one account may take per window before further attempts are refused.
    int failuresPerAccount = 10;
    std::int64_t accountWindowSeconds = 15 * 60;
    std::size_t maxConfigBytes = 64 * 1024;
    PasswordCost passwordCost = PasswordCost::interactive();
    // Password hashes computed at once; each takes the cost's memory, so this bounds what a burst of
    // sign-ins can allocate. 0: the number of processor cores.
    int concurrentHashes = 0;
    // Seconds since the epoch; the system clock unless a test injects one.
    std::function<std::int64_t()> clock;
    // Where failures of the storage are reported (never client input).
    std::function<void(const std::string &)> log;
};

// One call to the service, as the HTTP layer hands it over.
struct ApiRequest {
    std::string path;
    std::string body;
    std::optional<std::string> token;
    std::string acceptLanguage;
    // The key the client's attempts are counted under (its address, or its /64 network for IPv6).
    std::string remoteAddress;
};

struct ApiReply {
    ResultCode code = ResultCode::Ok;
    std::string body; // the JSON envelope
};

// The endpoints of the account service, independent of HTTP: takes a request body and the "token"
// header, answers with the "code"/"data"/"msg" envelope. Thread-safe.
class AccountService
{
public:
    AccountService(Storage &storage, AccountSettings settings);

    ApiReply handle(const ApiRequest &request);

    static const std::vector<std::string> &paths();
    // The whole text is one e-mail address of the form the application's registration page accepts.
    static bool isEmail(const std::string &text);
    static std::string formatTime(std::int64_t secondsSinceEpoch);
    // Why these fields cannot make an account (lengths, characters, the e-mail's form, an empty password),
    // or nothing when they can: the rules of registration, which the administrator's create-user keeps too.
    static std::optional<Message> checkNewAccount(const std::string &userName, const std::string &email,
                                                  const std::string &phone, const std::string &password);
    static Message clashMessage(IdentifierClash clash);
    // A failure envelope for replies the HTTP layer makes itself (too large, unknown path).
    static std::string failureEnvelope(ResultCode code, Message message, Language language);

private:
    struct Outcome;
    Outcome login(const ApiRequest &request, const nlohmann::ordered_json &body);
    Outcome registerUser(const ApiRequest &request, const nlohmann::ordered_json &body);
    Outcome userInfo(const ApiRequest &request);
    Outcome swiperImages();
    Outcome uploadConfig(const ApiRequest &request, const nlohmann::ordered_json &body);
    Outcome downloadConfig(const ApiRequest &request);
    Outcome logout(const ApiRequest &request);
    std::optional<UserRecord> authenticate(const ApiRequest &request, Outcome &failure);
    std::int64_t now() const;
    bool verifyPassword(const std::string &password, const std::string &hash);
    std::optional<std::string> hashPassword(const std::string &password);

    Storage &m_storage;
    AccountSettings m_settings;
    std::unique_ptr<std::counting_semaphore<>> m_hashSlots;
    // Checked against when the account does not exist, so a wrong name costs as long as a wrong password.
    std::string m_dummyHash;
};

} // namespace server
