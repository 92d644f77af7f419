#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server
{

// An account as stored. Empty user name or phone means the user gave none.
struct UserRecord {
    std::int64_t id = 0;
    std::string deviceId;
    int type = 0;
    std::string userName;
    std::string phone;
    std::string email;
    int status = 0;
    std::string createTime;
    int control = 0;
    std::string passwordHash;
};

struct NewUser {
    std::string userName;
    std::string phone;
    std::string email;
    std::string passwordHash;
    std::string createTime;
    int control = 0;
};

struct TokenRecord {
    std::int64_t userId = 0;
    std::int64_t expiresAt = 0; // seconds since the epoch
};

// Which identifier of a new account another account already holds. Sign-in takes any of the three in one
// field, so none of them may equal another account's user name, e-mail or phone; wherever an e-mail is one
// side of the comparison it is made without case (ASCII), elsewhere with it.
enum class IdentifierClash { None, UserName, Email, Phone };

// Raised by a backend when the database cannot be reached or answers with an error; the service turns it
// into a failure envelope and never shows its text to clients.
class StorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Everything the account service keeps. Implementations are safe to call from several threads at once and
// bind every value as a statement parameter.
class Storage
{
public:
    virtual ~Storage() = default;

    // The account whose user name, e-mail or phone equals login (in that order of preference).
    virtual std::optional<UserRecord> findUserByLogin(const std::string &login) = 0;
    virtual std::optional<UserRecord> findUserById(std::int64_t id) = 0;
    // The first of user's identifiers (user name, e-mail, phone) that another account holds.
    virtual IdentifierClash findClash(const NewUser &user) = 0;
    // Inserts the user, checking findClash's rule in the same atomic step; nullopt when an identifier is
    // already taken by someone else.
    virtual std::optional<std::int64_t> createUser(const NewUser &user) = 0;
    virtual std::int64_t countUsers() = 0;
    // False when no user has that user name, e-mail or phone.
    virtual bool setControl(const std::string &login, int control) = 0;
    // 0 is an active account; any other value disables it. False when no user has that id.
    virtual bool setStatus(std::int64_t userId, int status) = 0;
    virtual void setDeviceId(std::int64_t userId, const std::string &deviceId) = 0;

    virtual void addToken(const std::string &digest, std::int64_t userId, std::int64_t expiresAt) = 0;
    virtual std::optional<TokenRecord> findToken(const std::string &digest) = 0;
    virtual void deleteTokensExpiredBefore(std::int64_t time) = 0;
    // Deletes every token of the user; returns how many there were.
    virtual std::int64_t revokeTokens(std::int64_t userId) = 0;
    // Deletes one token (a sign-out); false when no token has that digest.
    virtual bool revokeToken(const std::string &digest) = 0;

    // Rate-limit counters in fixed windows, kept where every process serving this storage sees them.
    // hit counts one event and returns the window's count including it, in one atomic step. Keys that begin
    // with "address:" count a client address; every other key counts an account (or an account and an
    // address), whose count must survive any number of other keys while its window is open.
    virtual std::int64_t hit(const std::string &key, std::int64_t now, std::int64_t windowSeconds) = 0;
    virtual std::int64_t hits(const std::string &key, std::int64_t now) = 0;
    virtual void clearHits(const std::string &key) = 0;

    virtual void saveConfig(std::int64_t userId, const std::string &configJson,
                            const std::string &updateTime) = 0;
    virtual std::optional<std::string> loadConfig(std::int64_t userId) = 0;

    virtual std::vector<std::string> banners() = 0;
    virtual void setBanners(const std::vector<std::string> &addresses) = 0;
};

// Opens the storage named by location: a "postgresql://" or "postgres://" connection URL selects
// PostgreSQL, anything else is the path of an SQLite file (created on first use). The schema is created or
// migrated before this returns. Throws StorageError.
std::unique_ptr<Storage> openStorage(const std::string &location);

// The schema version this program writes; a database of a newer version is refused.
constexpr int kSchemaVersion = 3;

} // namespace server
