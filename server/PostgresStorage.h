#pragma once

#include "server/Storage.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace server
{

struct PostgresSettings {
    std::size_t poolSize = 4;
    std::chrono::milliseconds connectTimeout{5000};
    // Applied by the server to every statement and lock wait.
    std::chrono::milliseconds statementTimeout{5000};
    // How long a call waits for a pooled connection before it fails.
    std::chrono::milliseconds poolWait{5000};
};

// Storage in a PostgreSQL database named by a connection URL. Keeps a small pool of connections so that
// request threads do not queue behind each other; a connection that failed is dropped and replaced, and one
// that died while idle (a database restart) is replaced before its call runs. Rate-limit counters live in
// the database, so several service processes on it share them.
class PostgresStorage : public Storage
{
public:
    explicit PostgresStorage(const std::string &url, PostgresSettings settings = {});
    ~PostgresStorage() override;
    PostgresStorage(const PostgresStorage &) = delete;
    PostgresStorage &operator=(const PostgresStorage &) = delete;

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
    class Lease;
    struct Connection;
    std::unique_ptr<Connection> connect();
    void migrate();

    std::string m_url;
    PostgresSettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::size_t m_open = 0;
};

} // namespace server
