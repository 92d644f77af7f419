#pragma once

#include "server/RateLimiter.h"
#include "server/Storage.h"

#include <mutex>

struct sqlite3;

namespace server
{

// Storage in one SQLite file (write-ahead log, full sync, so a committed write survives a crash). One
// connection serialised by a mutex: lookups take microseconds, far below the HTTP cost. Rate-limit counters
// stay in memory: one SQLite file is served by one process.
class SqliteStorage : public Storage
{
public:
    // counterKeys bounds each of the two in-memory counter tables (per client address; per account).
    explicit SqliteStorage(const std::string &path, std::size_t counterKeys = 100000);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage &) = delete;
    SqliteStorage &operator=(const SqliteStorage &) = delete;

    std::optional<UserRecord> findUserByLogin(const std::string &login) override;
    std::optional<UserRecord> findUserById(std::int64_t id) override;
    IdentifierClash findClash(const NewUser &user) override;
    std::optional<std::int64_t> createUser(const NewUser &user) override;
    std::int64_t countUsers() override;
    bool setControl(const std::string &login, int control) override;
    bool setStatus(std::int64_t userId, int status) override;
    void setDeviceId(std::int64_t userId, const std::string &deviceId) override;
    std::int64_t revokeTokens(std::int64_t userId) override;
    bool revokeToken(const std::string &digest) override;
    std::int64_t hit(const std::string &key, std::int64_t now, std::int64_t windowSeconds) override;
    std::int64_t hits(const std::string &key, std::int64_t now) override;
    void clearHits(const std::string &key) override;
    void addToken(const std::string &digest, std::int64_t userId, std::int64_t expiresAt) override;
    std::optional<TokenRecord> findToken(const std::string &digest) override;
    void deleteTokensExpiredBefore(std::int64_t time) override;
    void saveConfig(std::int64_t userId, const std::string &configJson,
                    const std::string &updateTime) override;
    std::optional<std::string> loadConfig(std::int64_t userId) override;
    std::vector<std::string> banners() override;
    void setBanners(const std::vector<std::string> &addresses) override;

private:
    class Statement;
    void exec(const char *sql);
    void migrate();
    // Accounts an older version let collide (an e-mail equal to another account's user name or phone);
    // throws StorageError naming them, since which one keeps the identifier is the administrator's call.
    void refuseCollidingIdentifiers();
    IdentifierClash clashLocked(const NewUser &user);

    std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
    // Attempts per client address may make room for each other. Counts per account (and per account and
    // address) are kept apart and never give way while their window is open: otherwise attempts from many
    // addresses could flush an account's lock.
    RateLimiter &countersFor(const std::string &key);
    RateLimiter m_addressCounters;
    RateLimiter m_accountCounters;
};

} // namespace server
