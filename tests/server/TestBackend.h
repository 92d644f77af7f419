#pragma once

#include "server/Service.h"
#include "server/Storage.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <functional>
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
    RunningService(Storage &storage, AccountSettings settings = defaultSettings(),
                   const std::function<void(ServiceOptions &)> &adjust = {});
    ~RunningService();

    static AccountSettings defaultSettings();
    HttpReply post(const std::string &path, const std::string &body, const httplib::Headers &headers = {});
    HttpReply post(const std::string &path, const nlohmann::ordered_json &body, const std::string &token = {},
                   const std::string &language = {});
    // The same, as if a reverse proxy forwarded it for client (in X-Forwarded-For).
    HttpReply postFrom(const std::string &client, const std::string &path, const nlohmann::ordered_json &body,
                       const std::string &token = {});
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

// Runs the real program and reads its log from a pipe.
class ProgramProcess
{
public:
    explicit ProgramProcess(const std::vector<std::string> &args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char *> argv;
            std::string program = ZELVORA_ACCOUNT_SERVICE_BIN;
            argv.push_back(program.data());
            std::vector<std::string> copies = args;
            for (auto &a : copies)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_fd = fds[0];
    }
    ~ProgramProcess()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_fd);
    }

    // Reads until the output contains text; false at end of output or after the deadline.
    bool readUntil(const std::string &text, int timeoutMs = 30000)
    {
        while (m_output.find(text) == std::string::npos) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (poll(&pfd, 1, timeoutMs) <= 0)
                return false;
            char buffer[4096];
            const auto n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_output.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    int signalAndWait(int signal)
    {
        kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        readUntil("\xff", 1000);
        return status;
    }
    const std::string &output() const { return m_output; }
    // The port of "listening on 127.0.0.1:PORT", once that line has been read; 0 before.
    int port() const
    {
        const std::string marker = "listening on 127.0.0.1:";
        const auto at = m_output.find(marker);
        return at == std::string::npos ? 0 : std::atoi(m_output.c_str() + at + marker.size());
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_reaped = false;
    std::string m_output;
};

} // namespace server::test
