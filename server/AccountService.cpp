/*
 * Answers the account endpoints: handle parses the body, picks an endpoint by path and wraps the
 * Outcome it returns in the JSON envelope. The endpoints that act for a signed-in user first go
 * through authenticate, which finds the user from the digest of the presented token; logout works
 * on the token alone. Users, attempt counters, tokens and configurations live in Storage, while
 * the object itself holds settings, a semaphore bounding simultaneous password hashing and a dummy
 * hash. Sign-in and registration count the attempt before they hash anything, so that a refused
 * burst costs little.
 */
#include "server/AccountService.h"

#include <algorithm>
#include <ctime>
#include <thread>
#include <regex>

namespace server
{

using Json = nlohmann::ordered_json;

namespace
{

constexpr int kMaxJsonDepth = 32;
// The limits on text count bytes, not characters, as they are compared with std::string::size: 64
// bytes hold 64 ASCII letters but 32 two-byte ones.
constexpr std::size_t kMaxLoginBytes = 254;
constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMaxPhoneBytes = 32;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMaxDeviceIdBytes = 128;
// Tokens are kept this long past their expiry so that a late request hears "expired", not "invalid".
constexpr std::int64_t kExpiredTokenGraceSeconds = 7 * 24 * 3600;

// Fields the client adds to every body; they identify the installation and are not part of a configuration.
const char *const kIdentificationFields[] = {"version", "build", "dev_version", "serial_number", "platform"};

const std::string kLogin = "/m/api/login";
const std::string kRegister = "/m/api/register";
const std::string kUserInfo = "/m/api/user_info";
const std::string kSwiperImages = "/m/api/swiper_images";
const std::string kUploadConfig = "/m/api/upload_config";
const std::string kDownloadConfig = "/m/api/download_config";
const std::string kLogout = "/m/api/logout";

// Compact output. The replace handler turns invalid UTF-8 into U+FFFD; the default handler would
// throw and turn the reply into a server error.
std::string dump(const Json &json)
{
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parseObject(const std::string &text)
{
    // Returning false from the callback merely drops the value at hand and could still leave a
    // valid outer object, so the flag is what makes parseObject refuse the whole text.
    bool tooDeep = false;
    Json::parser_callback_t limitDepth = [&](int depth, Json::parse_event_t, Json &) {
        if (depth > kMaxJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    // The final false switches exceptions off: a syntax error gives a discarded value, tested
    // below.
    Json json = Json::parse(text, limitDepth, false);
    if (tooDeep || json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

// The text of a string member; nullopt when the member is missing or not a string.
std::optional<std::string> stringField(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool hasControlCharacters(const std::string &text)
{
    // Read as unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char and pass
    // for control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// Changes ASCII letters alone, whatever the locale, so multi-byte UTF-8 sequences stay intact.
std::string lowercase(std::string text)
{
    for (auto &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// Anchored form of the client's e-mail check: the stored field must be one address and nothing else.
bool AccountService::isEmail(const std::string &text)
{
    static const std::regex pattern(R"(^[A-Za-z0-9_!#$%&'*+/=?^`{|}~-]+(\.[A-Za-z0-9_!#$%&'*+/=?^`{|}~-]+)*)"
                                    R"(@(\w([\w-]*\w)?\.)+\w([\w-]*\w)?$)");
    return std::regex_match(text, pattern);
}

std::string AccountService::formatTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // UTC, so stored times do not depend on the server's zone; 0 gives "1970-01-01 00:00:00".
    // gmtime_r fills the caller's struct, where gmtime would share one between threads.
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

std::optional<Message> AccountService::checkNewAccount(const std::string &userName, const std::string &email,
                                                     const std::string &phone, const std::string &password)
{
    // Lengths come first, so the e-mail pattern below never runs on more than 254 bytes. The first
    // broken rule is the one reported.
    if (userName.size() > kMaxNameBytes || email.size() > kMaxEmailBytes || phone.size() > kMaxPhoneBytes ||
        password.size() > kMaxPasswordBytes)
        return Message::FieldTooLong;
    // An empty name or phone passes; the e-mail is the one identifier an account must have. It is
    // left out here because its pattern admits no control characters.
    if (hasControlCharacters(userName) || hasControlCharacters(phone))
        return Message::InvalidCharacters;
    if (!isEmail(email))
        return Message::InvalidEmail;
    if (password.empty())
        return Message::MissingPassword;
    return std::nullopt;
}

// None also ends in EmailTaken, so a caller has to test for None itself before asking for the
// message.
Message AccountService::clashMessage(IdentifierClash clash)
{
    switch (clash) {
    case IdentifierClash::UserName:
        return Message::NameTaken;
    case IdentifierClash::Phone:
        return Message::PhoneTaken;
    case IdentifierClash::Email:
    case IdentifierClash::None:
        break;
    }
    return Message::EmailTaken;
}

namespace
{

// A field stored empty is sent as null: a user without a phone gets "phone": null, not "".
Json optionalText(const std::string &text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

// The token comes in separately because storage is given only its digest; the caller must still
// hold the plain text.
Json userJson(const UserRecord &user, const std::string &token)
{
    Json json;
    json["id"] = user.id;
    json["device_id"] = user.deviceId;
    json["type"] = user.type;
    json["user_name"] = optionalText(user.userName);
    json["phone"] = optionalText(user.phone);
    json["email"] = user.email;
    json["status"] = user.status;
    json["create_time"] = user.createTime;
    json["token"] = token;
    json["control"] = user.control;
    return json;
}

// With a null data pointer the "data" key is left out altogether, which differs from sending
// "data": null.
std::string envelope(ResultCode code, const Json *data, Message message, Language language)
{
    Json json;
    json["code"] = static_cast<int>(code);
    if (data)
        json["data"] = *data;
    json["msg"] = Messages::text(message, language);
    return dump(json);
}

} // namespace

// What an endpoint hands back to handle before it becomes JSON. An empty data means a reply
// without the "data" key. The default message is a placeholder that handle overwrites on each of
// its branches.
struct AccountService::Outcome {
    ResultCode code = ResultCode::Ok;
    Message message = Message::UserInfoOk;
    std::optional<Json> data;

    static Outcome failure(ResultCode code, Message message) { return {code, message, std::nullopt}; }
};

AccountService::AccountService(Storage &storage, AccountSettings settings)
    : m_storage(storage), m_settings(std::move(settings))
{
    // Filled in here so that now() can call the clock without a test. The log function may stay
    // empty, so its callers check it first.
    if (!m_settings.clock)
        m_settings.clock = [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count());
        };
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown. At least one slot is needed, or
    // the first password check would wait forever.
    const int slots = m_settings.concurrentHashes > 0 ? m_settings.concurrentHashes : std::max(cores, 1);
    m_hashSlots = std::make_unique<std::counting_semaphore<>>(slots);
    // Hashed from a random token at the same cost as real passwords, so that checking against it
    // takes about as long as checking a real account.
    m_dummyHash = Crypto::hashPassword(Crypto::newToken(), m_settings.passwordCost).value_or("");
}

// Blocks the calling thread while all slots are taken. A slot has to be given back once the check
// is done, so no return may come between acquire and release.
bool AccountService::verifyPassword(const std::string &password, const std::string &hash)
{
    m_hashSlots->acquire();
    const bool ok = Crypto::verifyPassword(password, hash);
    m_hashSlots->release();
    return ok;
}

// Draws on the same slots as verifyPassword, so registrations and sign-ins share one bound on
// memory. An empty result means that hashing failed, which registerUser reports as a server error.
std::optional<std::string> AccountService::hashPassword(const std::string &password)
{
    m_hashSlots->acquire();
    auto hash = Crypto::hashPassword(password, m_settings.passwordCost);
    m_hashSlots->release();
    return hash;
}

const std::vector<std::string> &AccountService::paths()
{
    // Must list the same paths as the chain in handle. The strings are copied on the first call,
    // which therefore has to come after this file's globals are constructed.
    static const std::vector<std::string> all = {kLogin,        kRegister,     kUserInfo,
                                                 kSwiperImages, kUploadConfig, kDownloadConfig,
                                                 kLogout};
    return all;
}

std::string AccountService::failureEnvelope(ResultCode code, Message message, Language language)
{
    return envelope(code, nullptr, message, language);
}

std::int64_t AccountService::now() const
{
    return m_settings.clock();
}

ApiReply AccountService::handle(const ApiRequest &request)
{
    // Chosen outside the try block, so that the error reply after an exception still has its
    // language.
    const auto language = Messages::languageFor(request.acceptLanguage);
    Outcome outcome;
    try {
        // Parsed before the path is looked at: user_info and logout need a JSON object too, though
        // they ignore its content, and a bad body on an unknown path gives BadRequest, not
        // NotFound.
        const auto body = parseObject(request.body);
        if (!body)
            outcome = Outcome::failure(ResultCode::BadRequest, Message::NotJsonObject);
        else if (request.path == kLogin)
            outcome = login(request, *body);
        else if (request.path == kRegister)
            outcome = registerUser(request, *body);
        else if (request.path == kUserInfo)
            outcome = userInfo(request);
        else if (request.path == kSwiperImages)
            outcome = swiperImages();
        else if (request.path == kUploadConfig)
            outcome = uploadConfig(request, *body);
        else if (request.path == kDownloadConfig)
            outcome = downloadConfig(request);
        else if (request.path == kLogout)
            outcome = logout(request);
        else
            outcome = Outcome::failure(ResultCode::NotFound, Message::NotFound);
    } catch (const std::exception &e) {
        // The exception's text goes to the log alone; the client gets a general message.
        if (m_settings.log)
            m_settings.log(std::string("error: ") + request.path + ": " + e.what());
        outcome = Outcome::failure(ResultCode::ServerError, Message::ServerError);
    }
    return {outcome.code,
            envelope(outcome.code, outcome.data ? &*outcome.data : nullptr, outcome.message, language)};
}

AccountService::Outcome AccountService::login(const ApiRequest &request, const Json &body)
{
    const auto username = stringField(body, "username");
    const auto password = stringField(body, "password");
    if (!username || !password)
        return Outcome::failure(ResultCode::BadRequest, Message::BadField);
    if (username->empty())
        return Outcome::failure(ResultCode::BadRequest, Message::MissingLogin);
    if (password->empty())
        return Outcome::failure(ResultCode::BadRequest, Message::MissingPassword);
    // No account made under checkNewAccount's limits can match input this long, so it is refused
    // without being counted or hashed.
    if (username->size() > kMaxLoginBytes || password->size() > kMaxPasswordBytes)
        return Outcome::failure(ResultCode::WrongCredentials, Message::WrongCredentials);

    // Read once, so the counters, the token clean-up and the new token's expiry agree on one
    // instant.
    const auto time = now();
    // registerUser counts under the same key, so both draw on one allowance: with the default of
    // 30, a count of 31 within the window is refused.
    if (m_storage.hit("address:" + request.remoteAddress, time, m_settings.addressWindowSeconds) >
        m_settings.attemptsPerAddress)
        return Outcome::failure(ResultCode::TooManyAttempts, Message::TooManyAttempts);

    // Every attempt on an account is counted before its password is checked, in one atomic step, so
    // parallel guesses cannot overshoot the limit; a success clears the count. Failures are also kept per
    // account and address: a locked account still lets an address that has not failed on it try, so that
    // guessing from elsewhere cannot lock the owner out, and each such address gets one guess per window.
    const auto user = m_storage.findUserByLogin(*username);
    // Keyed by id, so that signing in by name, phone or e-mail adds to one count. User 7 gives
    // "account:7"; an unknown "Ann" gives "account:name:ann", whose "name:" keeps a login typed as
    // "7" apart from that user.
    const std::string accountKey =
        "account:" + (user ? std::to_string(user->id) : "name:" + lowercase(*username));
    const std::string pairKey = accountKey + "@" + request.remoteAddress;
    // With the default of 10, the eleventh uncleared attempt in a window finds the account locked.
    const bool locked =
        m_storage.hit(accountKey, time, m_settings.accountWindowSeconds) > m_settings.failuresPerAccount;
    if (locked && m_storage.hits(pairKey, time) > 0)
        return Outcome::failure(ResultCode::TooManyAttempts, Message::TooManyAttempts);

    // The password check stands left of "&&" so that it also runs for an unknown login; swapping
    // the operands would let the reply time tell which accounts exist. "&& user" keeps a match
    // with the dummy hash from counting as a sign-in.
    const bool verified = verifyPassword(*password, user ? user->passwordHash : m_dummyHash) && user;
    if (!verified) {
        // Recorded after the check, unlike the account's count, so that a first try from a new
        // address is not refused by its own entry.
        m_storage.hit(pairKey, time, m_settings.accountWindowSeconds);
        return Outcome::failure(locked ? ResultCode::TooManyAttempts : ResultCode::WrongCredentials,
                                locked ? Message::TooManyAttempts : Message::WrongCredentials);
    }
    m_storage.clearHits(pairKey);
    // A correct password from one address does not unlock the account for the others; a locked
    // count is left to run out with its window.
    if (!locked)
        m_storage.clearHits(accountKey);
    // Told only after the right password, so that guessing does not reveal which accounts are
    // disabled.
    if (user->status != 0)
        return Outcome::failure(ResultCode::WrongCredentials, Message::AccountDisabled);

    // A copy that can take the new device id, so the reply shows it without a second read. An
    // absent or unusable serial number is ignored and does not fail the sign-in.
    auto signedIn = *user;
    if (const auto serial = stringField(body, "serial_number");
        serial && !serial->empty() && serial->size() <= kMaxDeviceIdBytes && !hasControlCharacters(*serial) &&
        *serial != signedIn.deviceId) {
        m_storage.setDeviceId(signedIn.id, *serial);
        signedIn.deviceId = *serial;
    }
    // Old tokens are cleared at sign-in. At time 1000000 the cutoff is 1000000 - 604800 = 395200,
    // so a token that expired yesterday is still found and reported as expired.
    m_storage.deleteTokensExpiredBefore(time - kExpiredTokenGraceSeconds);
    const auto token = Crypto::newToken();
    // Storage receives the digest, so the plain token leaves in this reply and cannot be read back
    // later. The default lifetime adds 2592000 seconds, or 30 days.
    m_storage.addToken(Crypto::tokenDigest(token), signedIn.id, time + m_settings.tokenLifetime.count());
    return {ResultCode::Ok, Message::LoginOk, userJson(signedIn, token)};
}

AccountService::Outcome AccountService::registerUser(const ApiRequest &request, const Json &body)
{
    const auto userName = stringField(body, "userName");
    const auto email = stringField(body, "email");
    const auto phone = stringField(body, "phoneNumber");
    const auto password = stringField(body, "password");
    // All four members must be present as strings, even though the name and phone may be empty.
    if (!userName || !email || !phone || !password)
        return Outcome::failure(ResultCode::BadRequest, Message::BadField);
    if (const auto refusal = checkNewAccount(*userName, *email, *phone, *password))
        return Outcome::failure(ResultCode::BadRequest, *refusal);

    // Malformed requests have been turned away by now and use up no allowance. Counting before the
    // clash check limits how fast one address can probe for taken names.
    if (m_storage.hit("address:" + request.remoteAddress, now(), m_settings.addressWindowSeconds) >
        m_settings.attemptsPerAddress)
        return Outcome::failure(ResultCode::TooManyAttempts, Message::TooManyAttempts);

    // Sign-in accepts any of the three in one field, so none may equal another account's name, e-mail or
    // phone; the storage checks the same again as it inserts, against registrations racing this one.
    NewUser user{*userName, *phone, *email, {}, formatTime(now()), 0};
    // Looked up before hashing, so that a registration bound to fail does not occupy a hash slot.
    if (const auto clash = m_storage.findClash(user); clash != IdentifierClash::None)
        return Outcome::failure(ResultCode::Conflict, clashMessage(clash));

    const auto hash = hashPassword(*password);
    if (!hash)
        return Outcome::failure(ResultCode::ServerError, Message::ServerError);
    user.passwordHash = *hash;
    if (!m_storage.createUser(user)) {
        // Another registration took one of the fields in the meantime: name the one it took.
        const auto clash = m_storage.findClash(user);
        // The account that held the field may be gone again by now; the reply then falls back to
        // EmailTaken.
        if (clash == IdentifierClash::None && m_settings.log)
            m_settings.log("error: registration refused by a unique column no account holds now");
        return Outcome::failure(ResultCode::Conflict,
                                clash == IdentifierClash::None ? Message::EmailTaken : clashMessage(clash));
    }
    return {ResultCode::Ok, Message::RegisterOk, std::nullopt};
}

// Without a user, failure holds the reply to send. With one, failure still holds a leftover
// refusal and must be ignored.
std::optional<UserRecord> AccountService::authenticate(const ApiRequest &request, Outcome &failure)
{
    if (!request.token || request.token->empty()) {
        failure = Outcome::failure(ResultCode::NotSignedIn, Message::NotSignedIn);
        return std::nullopt;
    }
    // Set in advance for the exits that do not replace it: a malformed token, an unknown one, and
    // one whose user no longer exists.
    failure = Outcome::failure(ResultCode::NotSignedIn, Message::TokenInvalid);
    if (!Crypto::looksLikeToken(*request.token))
        return std::nullopt;
    const auto token = m_storage.findToken(Crypto::tokenDigest(*request.token));
    if (!token)
        return std::nullopt;
    // The expiry second itself is already too late: a token with expiresAt 1000 is refused at
    // 1000.
    if (token->expiresAt <= now()) {
        failure = Outcome::failure(ResultCode::NotSignedIn, Message::TokenExpired);
        return std::nullopt;
    }
    auto user = m_storage.findUserById(token->userId);
    // Checked on each call, so disabling an account also stops tokens issued earlier.
    if (user && user->status != 0) {
        failure = Outcome::failure(ResultCode::NotSignedIn, Message::AccountDisabled);
        return std::nullopt;
    }
    return user;
}

AccountService::Outcome AccountService::userInfo(const ApiRequest &request)
{
    Outcome failure;
    const auto user = authenticate(request, failure);
    // Past this test request.token surely holds a value, since authenticate returns no user
    // without one.
    if (!user)
        return failure;
    // The client replaces its whole user record with this one, so the token it signed in with goes back.
    return {ResultCode::Ok, Message::UserInfoOk, userJson(*user, *request.token)};
}

AccountService::Outcome AccountService::swiperImages()
{
    // Starts as an array, so that no banners gives [] and not null. No sign-in is needed here.
    Json list = Json::array();
    for (const auto &address : m_storage.banners())
        list.push_back(address);
    return {ResultCode::Ok, Message::BannersOk, std::move(list)};
}

AccountService::Outcome AccountService::uploadConfig(const ApiRequest &request, const Json &body)
{
    Outcome failure;
    const auto user = authenticate(request, failure);
    if (!user)
        return failure;
    // The body itself is the configuration, copied because it is const. Erasing a field that is
    // absent does nothing, and fields of the same name deeper inside stay.
    Json config = body;
    for (const char *field : kIdentificationFields)
        config.erase(field);
    const auto text = dump(config);
    // Measures the compact text that is saved, not the body as sent, so whitespace between values
    // does not count. By default 65536 bytes pass and 65537 do not.
    if (text.size() > m_settings.maxConfigBytes)
        return Outcome::failure(ResultCode::TooLarge, Message::ConfigTooLarge);
    m_storage.saveConfig(user->id, text, formatTime(now()));
    return {ResultCode::Ok, Message::UploadOk, std::nullopt};
}

AccountService::Outcome AccountService::downloadConfig(const ApiRequest &request)
{
    Outcome failure;
    const auto user = authenticate(request, failure);
    if (!user)
        return failure;
    const auto config = m_storage.loadConfig(user->id);
    if (!config)
        return Outcome::failure(ResultCode::NoData, Message::NoConfig);
    // Building a Json from text does not parse it, so a configuration saved as {"a":1} travels as
    // one string that the client has to parse.
    return {ResultCode::Ok, Message::DownloadOk, Json(*config)};
}

AccountService::Outcome AccountService::logout(const ApiRequest &request)
{
    // authenticate is not used, as it would turn away expired tokens and disabled accounts before
    // the token could be revoked.
    if (!request.token || request.token->empty())
        return Outcome::failure(ResultCode::NotSignedIn, Message::NotSignedIn);
    // The presented token goes, whether it was still valid, expired or of a disabled account: after a
    // sign-out nothing may bring it back (enabling the account again included).
    if (!Crypto::looksLikeToken(*request.token) || !m_storage.revokeToken(Crypto::tokenDigest(*request.token)))
        return Outcome::failure(ResultCode::NotSignedIn, Message::TokenInvalid);
    return {ResultCode::Ok, Message::LogoutOk, std::nullopt};
}

} // namespace server
