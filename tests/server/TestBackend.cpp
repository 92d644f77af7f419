/*
 * Gives each test its own throwaway database and a live service in front of it. A backend creates
 * a temporary folder or a new PostgreSQL database, opens a storage on it, and removes both in
 * reverse order. The running service borrows that storage, so the backend must outlive it.
 * Requests travel over real HTTP, while the service's threads add log lines to a list that a mutex
 * guards and read the time from a shared atomic counter.
 */
#include "tests/server/TestBackend.h"

#include "server/Crypto.h"

#include <pqxx/pqxx>

#include <cstdlib>
#include <stdexcept>

namespace server::test
{

namespace
{

// The random part keeps databases of tests running in parallel on one server from sharing a name.
std::string randomSuffix()
{
    return Crypto::newToken().substr(0, 16);
}

// The same URL with another database name: "postgresql://[host]/NAME[?params]".
std::string withDatabase(const std::string &url, const std::string &database)
{
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme + 3);
    if (scheme == std::string::npos || slash == std::string::npos)
        throw std::invalid_argument("unexpected PostgreSQL URL form");
    const auto query = url.find('?', slash);
    return url.substr(0, slash + 1) + database + (query == std::string::npos ? "" : url.substr(query));
}

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvora-server-test.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

TestBackend::TestBackend(const std::string &name) : m_name(name)
{
    Crypto::init();
    if (name == "SQLite") {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvora-server-db.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        m_location = (m_dir / "accounts.db").string();
    } else {
        const char *url = std::getenv("ZELVORA_TEST_PG_URL");
        if (!url || !*url) {
            m_skipReason =
                "ZELVORA_TEST_PG_URL is not set: PostgreSQL cases skipped (scripts/test.sh starts a "
                "server through scripts/test-services/postgres.sh)";
            // The storage stays null here, so callers must check skipReason before they use
            // storage() or reopen().
            return;
        }
        m_adminUrl = url;
        m_database = "zelvora_t_" + randomSuffix();
        pqxx::connection admin(m_adminUrl);
        // PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a transaction block, so the
        // statements run without one.
        pqxx::nontransaction work(admin);
        work.exec("CREATE DATABASE " + work.quote_name(m_database));
        m_location = withDatabase(m_adminUrl, m_database);
    }
    m_storage = openStorage(m_location);
}

TestBackend::~TestBackend()
{
    // The storage is closed first, so that it does not hold the database open while its files or
    // the database are removed.
    m_storage.reset();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    if (!m_database.empty()) {
        try {
            pqxx::connection admin(m_adminUrl);
            pqxx::nontransaction work(admin);
            // FORCE ends sessions still connected to the database, which would otherwise make the
            // drop fail.
            work.exec("DROP DATABASE IF EXISTS " + work.quote_name(m_database) + " WITH (FORCE)");
        } catch (const std::exception &) {
            // The whole cluster is thrown away after the run anyway.
        }
    }
}

Storage &TestBackend::storage()
{
    return *m_storage;
}

void TestBackend::reopen()
{
    // The old storage is closed before the new one opens. References obtained from storage()
    // earlier are invalid after this.
    m_storage.reset();
    m_storage = openStorage(m_location);
}

RunningService::RunningService(Storage &storage, AccountSettings settings,
                               const std::function<void(ServiceOptions &)> &adjust)
    : m_now(std::make_shared<std::atomic<std::int64_t>>(1'800'000'000))
{
    // This replaces any clock the caller supplied. The lambda shares ownership of the counter, so
    // advance() is seen by the service at once.
    settings.clock = [now = m_now] { return now->load(); };
    ServiceOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.threads = 4;
    options.maxBodyBytes = 64 * 1024;
    options.account = std::move(settings);
    // The service may call this from several threads at once, hence the lock. It captures this, so
    // the object must stay in place while the service runs.
    options.log = [this](const std::string &line) {
        std::lock_guard lock(m_logMutex);
        m_log.push_back(line);
    };
    // The adjustment comes last and can therefore override every option set above, including the
    // log.
    if (adjust)
        adjust(options);
    m_service = std::make_unique<Service>(storage, std::move(options));
    std::string error;
    if (!m_service->start(&error))
        throw std::runtime_error("service did not start: " + error);
}

RunningService::~RunningService()
{
    stop();
}

void RunningService::stop()
{
    m_service->stop();
}

AccountSettings RunningService::defaultSettings()
{
    AccountSettings settings;
    settings.passwordCost = PasswordCost::minimum();
    settings.tokenLifetime = std::chrono::hours(24);
    settings.attemptsPerAddress = 1000;
    settings.failuresPerAccount = 5;
    settings.maxConfigBytes = 4096;
    return settings;
}

HttpReply RunningService::post(const std::string &path, const std::string &body,
                               const httplib::Headers &headers)
{
    // Each call opens a new connection, so requests may be handled by different threads.
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(std::chrono::seconds(20));
    const auto result = client.Post(path.c_str(), headers, body, "application/json; charset=utf-8");
    HttpReply reply;
    // Without any HTTP answer the status stays 0 and the JSON is null, whereas an answer that is
    // not JSON has its status and a discarded value.
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = result->body;
    reply.json = nlohmann::ordered_json::parse(result->body, nullptr, false);
    return reply;
}

HttpReply RunningService::post(const std::string &path, const nlohmann::ordered_json &body,
                               const std::string &token, const std::string &language)
{
    httplib::Headers headers;
    // An empty token sends no header at all, which is how a test makes a request without logging
    // in.
    if (!token.empty())
        headers.emplace("token", token);
    if (!language.empty())
        headers.emplace("Accept-Language", language);
    return post(path, body.dump(), headers);
}

HttpReply RunningService::postFrom(const std::string &client, const std::string &path,
                                   const nlohmann::ordered_json &body, const std::string &token)
{
    httplib::Headers headers{{"X-Forwarded-For", client}};
    if (!token.empty())
        headers.emplace("token", token);
    return post(path, body.dump(), headers);
}

std::vector<std::string> RunningService::log()
{
    // The copy is made under the lock, so the caller can go through it while the service is still
    // logging.
    std::lock_guard lock(m_logMutex);
    return m_log;
}

} // namespace server::test
