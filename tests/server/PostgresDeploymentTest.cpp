// The service on PostgreSQL as it is deployed: several processes on one database, a database that restarts
// under it, and one that stops answering while the service is asked to stop.
#include "server/Crypto.h"
#include "server/PostgresStorage.h"
#include "tests/server/TestBackend.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

namespace server::test
{
namespace
{

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// A PostgreSQL server of this test's own, started the way the test run starts the shared one, so that
// restarting or freezing it disturbs no other test.
class PrivatePostgres
{
public:
    PrivatePostgres()
    {
        m_url = run("bash -c 'cleanups=(); source " ZELVORA_SOURCE_DIR
                    "/scripts/test-services/postgres.sh >/dev/null 2>&1 && echo \"$ZELVORA_TEST_PG_URL\"'");
        std::smatch match;
        if (std::regex_search(m_url, match, std::regex(R"(host=([^&]+))")))
            m_dir = match[1];
    }
    ~PrivatePostgres()
    {
        if (m_dir.empty())
            return;
        signalAll(SIGCONT);
        run(ctl("-m immediate stop") + " >/dev/null 2>&1; rm -rf '" + m_dir + "'");
    }
    bool started() const { return !m_dir.empty(); }
    const std::string &url() const { return m_url; }
    bool restart()
    {
        return std::system((ctl("-w -t 60 -m fast restart") + " >/dev/null 2>&1").c_str()) == 0;
    }
    // Freezes (SIGSTOP) or thaws (SIGCONT) the server and all its processes.
    void signalAll(int signal)
    {
        std::ifstream pidFile(m_dir + "/data/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0)
            return;
        ::kill(postmaster, signal);
        DIR *proc = ::opendir("/proc");
        while (dirent *entry = proc ? ::readdir(proc) : nullptr) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            // A process that ends between the open and the read makes the read fail (ESRCH), which the
            // stream's buffer reports by throwing: such a process is no longer one to signal.
            std::string text;
            try {
                std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
                text.assign(std::istreambuf_iterator<char>(stat), {});
            } catch (const std::ios_base::failure &) {
                continue;
            }
            const auto close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            pid_t parent = 0;
            char state = 0;
            std::istringstream(text.substr(close + 2)) >> state >> parent;
            if (parent == postmaster)
                ::kill(pid, signal);
        }
        if (proc)
            ::closedir(proc);
    }

private:
    std::string ctl(const std::string &args) const
    {
        const std::string bin = "/usr/lib/postgresql/15/bin/pg_ctl";
        const std::string prefix = ::geteuid() == 0 ? "runuser -u postgres -- " : "";
        return prefix + bin + " -D '" + m_dir + "/data' -l '" + m_dir + "/server.log' " + args;
    }

    std::string m_url;
    std::string m_dir;
};

HttpReply post(int port, const std::string &path, const Json &body, const std::string &token = {})
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(30));
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("token", token);
    const auto result = client.Post(path.c_str(), headers, body.dump(), "application/json");
    HttpReply reply;
    if (result) {
        reply.status = result->status;
        reply.body = result->body;
        reply.json = Json::parse(result->body, nullptr, false);
    }
    return reply;
}

const Json kAlice = {{"username", "alice"}, {"password", "secret-1"}};

void createAlice(Storage &storage)
{
    Crypto::init();
    storage.createUser({"alice", "", "alice@example.com",
                        Crypto::hashPassword("secret-1", PasswordCost::minimum()).value(),
                        "2026-01-01 00:00:00", 0});
}

TEST(PostgresDeploymentTest, TwoProcessesOnOneDatabaseServeAsOne)
{
    TestBackend backend("PostgreSQL");
    if (!backend.skipReason().empty())
        GTEST_SKIP() << backend.skipReason();
    createAlice(backend.storage());
    const std::vector<std::string> args = {"--db",        backend.location(),       "--listen",
                                           "127.0.0.1:0", "--failures-per-account", "3"};
    auto first = std::make_unique<ProgramProcess>(args);
    ProgramProcess second(args);
    ASSERT_TRUE(first->readUntil(" (http)\n")) << first->output();
    ASSERT_TRUE(second.readUntil(" (http)\n")) << second.output();

    // A token from one works on the other.
    const auto token = post(first->port(), "/m/api/login", kAlice).json["data"].value("token", "");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(post(second.port(), "/m/api/user_info", Json::object(), token).json.value("code", -1), 0);

    // Failures on one lock the account (for this address) on the other.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post(first->port(), "/m/api/login", {{"username", "alice"}, {"password", "guess"}})
                      .json.value("code", -1),
                  2);
    EXPECT_EQ(post(second.port(), "/m/api/login", kAlice).json.value("code", -1), 5);

    // One stops; the other keeps serving, and a new one joins.
    EXPECT_EQ(first->signalAndWait(SIGTERM), 0);
    first.reset();
    EXPECT_EQ(post(second.port(), "/m/api/user_info", Json::object(), token).json.value("code", -1), 0);
    ProgramProcess third(args);
    ASSERT_TRUE(third.readUntil(" (http)\n")) << third.output();
    EXPECT_EQ(post(third.port(), "/m/api/user_info", Json::object(), token).json.value("code", -1), 0);
    EXPECT_EQ(post(third.port(), "/m/api/login", kAlice).json.value("code", -1), 5)
        << "the lock-out is shared";
}

TEST(PostgresDeploymentTest, TheServiceReconnectsAfterTheDatabaseRestarts)
{
    PrivatePostgres database;
    ASSERT_TRUE(database.started()) << "cannot start a private PostgreSQL server";
    auto storage = openStorage(database.url());
    createAlice(*storage);
    RunningService service(*storage);
    const auto token = service.post("/m/api/login", kAlice).json["data"].value("token", "");
    ASSERT_FALSE(token.empty());
    // Several pooled connections, all of which the restart will break.
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] { service.post("/m/api/user_info", Json::object(), token); });
    for (auto &client : clients)
        client.join();

    ASSERT_TRUE(database.restart());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(service.post("/m/api/user_info", Json::object(), token).json.value("code", -1), 0) << i;
    EXPECT_EQ(service.post("/m/api/login", kAlice).json.value("code", -1), 0);
}

TEST(PostgresDeploymentTest, StoppingEndsPromptlyWhenTheDatabaseHangs)
{
    PrivatePostgres database;
    ASSERT_TRUE(database.started()) << "cannot start a private PostgreSQL server";
    createAlice(*openStorage(database.url()));
    ProgramProcess program({"--db", database.url(), "--listen", "127.0.0.1:0", "--stop-grace", "1"});
    ASSERT_TRUE(program.readUntil(" (http)\n")) << program.output();
    const auto token = post(program.port(), "/m/api/login", kAlice).json["data"].value("token", "");
    ASSERT_FALSE(token.empty());

    database.signalAll(SIGSTOP);
    HttpReply stuck;
    std::thread client([&] { stuck = post(program.port(), "/m/api/user_info", Json::object(), token); });
    // Lets the request reach the frozen database (a real process: there is no clock to move).
    std::this_thread::sleep_for(500ms);
    const auto start = std::chrono::steady_clock::now();
    const int status = program.signalAndWait(SIGTERM);
    const auto took = std::chrono::steady_clock::now() - start;
    database.signalAll(SIGCONT);
    client.join();

    EXPECT_TRUE(WIFEXITED(status)) << program.output();
    EXPECT_LT(took, 10s);
    EXPECT_NE(program.output().find("stopped while requests were still waiting for the database"),
              std::string::npos)
        << program.output();
    EXPECT_FALSE(stuck.json.is_object() && stuck.json.value("code", -1) == 0)
        << "the waiting request was answered as a success: " << stuck.body;
}

TEST(PostgresDeploymentTest, ALockedTableAndAFullPoolFailWithinTheirTimeOuts)
{
    TestBackend backend("PostgreSQL");
    if (!backend.skipReason().empty())
        GTEST_SKIP() << backend.skipReason();
    PostgresSettings settings;
    settings.poolSize = 1;
    settings.statementTimeout = 1500ms;
    settings.poolWait = 100ms;
    PostgresStorage storage(backend.location(), settings);

    // Another session holds the table, as a long migration or a stuck transaction would.
    pqxx::connection blocker(backend.location());
    pqxx::work hold(blocker);
    hold.exec("LOCK TABLE users IN ACCESS EXCLUSIVE MODE");

    const auto start = std::chrono::steady_clock::now();
    std::thread waiting([&] { EXPECT_THROW(storage.findUserById(1), StorageError); });
    // While the pool's only connection waits for the lock, the next call gives up on the pool.
    std::this_thread::sleep_for(400ms);
    try {
        storage.countUsers();
        ADD_FAILURE() << "a call got a connection from a full pool";
    } catch (const StorageError &e) {
        EXPECT_NE(std::string(e.what()).find("no connection free"), std::string::npos) << e.what();
    }
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the lock wait was not cut off";
    hold.abort();
    EXPECT_NO_THROW(storage.countUsers()) << "the pool recovers once the lock is gone";
}

} // namespace
} // namespace server::test
