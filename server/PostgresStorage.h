#pragma once

#include "server/Storage.h"

#include <condition_variable>
#include <mutex>

namespace server
{

// Storage in a PostgreSQL database named by a connection URL. Keeps a small pool of connections so that
// request threads do not queue behind each other; a connection that failed is dropped and replaced.
class PostgresStorage : public Storage
{
public:
    explicit PostgresStorage(const std::string &url, std::size_t poolSize = 4);
    ~PostgresStorage() override;
    PostgresStorage(const PostgresStorage &) = delete;
    PostgresStorage &operator=(const PostgresStorage &) = delete;

    std::optional<UserRecord> findUserByLogin(const std::string &login) override;
    std::optional<UserRecord> findUserById(std::int64_t id) override;
    std::optional<std::int64_t> createUser(const NewUser &user) override;
    std::int64_t countUsers() override;
    bool setControl(const std::string &login, int control) override;
    void setDeviceId(std::int64_t userId, const std::string &deviceId) override;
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
    std::size_t m_poolSize;
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::size_t m_open = 0;
};

} // namespace server
