#pragma once

#include "server/Service.h"
#include "server/Storage.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace server::test
{

// A fresh, empty database of one backend ("SQLite" or "PostgreSQL") for one test, removed afterwards. The
// PostgreSQL one is a new database on the server named by ZELVORA_TEST_PG_URL, so tests may run in parallel.
class TestBackend
{
public:
    explicit TestBackend(const std::string &name);
    ~TestBackend();
    TestBackend(const TestBackend &) = delete;
    TestBackend &operator=(const TestBackend &) = delete;

    static std::vector<std::string> names() { return {"SQLite", "PostgreSQL"}; }
    // Empty when the backend can be used; otherwise why the test is skipped.
    const std::string &skipReason() const { return m_skipReason; }
    // What --db takes: the SQLite file or the PostgreSQL URL.
    const std::string &location() const { return m_location; }
    Storage &storage();
    // Closes the storage (as a stopping service does) and opens it again from location().
    void reopen();
    bool isSqlite() const { return m_name == "SQLite"; }

private:
    std::string m_name;
    std::string m_skipReason;
    std::string m_location;
    std::filesystem::path m_dir;
    std::string m_adminUrl;
    std::string m_database;
    std::unique_ptr<Storage> m_storage;
};

// A temporary folder removed with its contents.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct HttpReply {
    int status = 0;
    nlohmann::ordered_json json; // discarded when the body is not JSON
    std::string body;
};

// A running service on an ephemeral loopback port over one backend, with a clock the test moves and the
// request log captured.
class RunningService
{
public:
    RunningService(Storage &storage, AccountSettings settings = defaultSettings());
    ~RunningService();

    static AccountSettings defaultSettings();
    HttpReply post(const std::string &path, const std::string &body, const httplib::Headers &headers = {});
    HttpReply post(const std::string &path, const nlohmann::ordered_json &body, const std::string &token = {},
                   const std::string &language = {});
    int port() const { return m_service->port(); }
    void advance(std::int64_t seconds) { *m_now += seconds; }
    std::int64_t now() const { return *m_now; }
    // Waits for requests under way, whose log lines are written after their replies.
    void stop();
    std::vector<std::string> log();

private:
    std::shared_ptr<std::atomic<std::int64_t>> m_now;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::unique_ptr<Service> m_service;
};

} // namespace server::test
