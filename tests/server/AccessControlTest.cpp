// Who may try how often, whose tokens work, and what a failing database shows, on both backends. Clients
// are told apart by the address a trusted reverse proxy forwards, as in a real deployment.
#include "server/ClientAddress.h"
#include "server/CommandLine.h"
#include "server/Crypto.h"
#include "server/RateLimiter.h"
#include "server/SqliteStorage.h"
#include "tests/server/TestBackend.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace server::test
{
namespace
{

using Json = nlohmann::ordered_json;

const char *const kTooMany = "尝试次数过多，请稍后再试";

// Each test runs once per name that TestBackend::names() gives. The fixture holds a storage with
// one account, alice, and a service running on it; tests either send requests to the service or
// change the storage directly and then see what the service answers.
class AccessControlTest : public ::testing::TestWithParam<std::string>
{
protected:
    // GTEST_SKIP returns from SetUp at once, so for a backend that is not available no service is
    // started, no account is created and the test body does not run. The account can be added
    // after the service starts because both work on the same storage.
    void SetUp() override
    {
        m_backend = std::make_unique<TestBackend>(GetParam());
        if (!m_backend->skipReason().empty())
            GTEST_SKIP() << m_backend->skipReason();
        restart(RunningService::defaultSettings());
        // The hash is kept in m_hash because the race test needs it again for a second account it
        // inserts straight into the storage.
        m_hash = Crypto::hashPassword("secret-1", PasswordCost::minimum()).value();
        m_alice =
            m_backend->storage()
                .createUser({"alice", "13800000000", "Alice@Example.com", m_hash, "2026-01-01 00:00:00", 0})
                .value();
    }

    void restart(AccountSettings settings)
    {
        // The old service has to go first: a plain assignment would build the new one while the
        // old one still runs on the same storage.
        m_service.reset();
        m_service =
            std::make_unique<RunningService>(m_backend->storage(), settings, [](ServiceOptions &options) {
                // The test's own connections come from 127.0.0.1. Listing it as a proxy is what
                // makes the address given to postFrom count as the client's.
                options.trustedProxies = {"127.0.0.1"};
            });
    }

    HttpReply login(const std::string &from, const std::string &account, const std::string &password)
    {
        return m_service->postFrom(from, "/m/api/login", {{"username", account}, {"password", password}});
    }
    // A reply without a code gives -1, which matches no expected code. The codes met in these
    // tests are 0 for signed in, 2 for refused credentials and 5 for too many attempts. The
    // default password is alice's real one, so a 5 with it means that the limit refused her, not
    // the password.
    int loginCode(const std::string &from, const std::string &account,
                  const std::string &password = "secret-1")
    {
        return login(from, account, password).json.value("code", -1);
    }
    // Signs alice in for real, so each call also counts as an attempt from that address. If the
    // reply has no data, json["data"] is null and value() on null throws, which ends the test here
    // instead of letting it go on with an empty token.
    std::string token(const std::string &from = "192.0.2.1")
    {
        return login(from, "alice", "secret-1").json["data"].value("token", "");
    }
    // The probe for whether a token still works: code 0 if it does, 3 if it does not.
    HttpReply userInfo(const std::string &token)
    {
        return m_service->post("/m/api/user_info", Json::object(), token);
    }

    // Declared before m_service, so it is destroyed after it: the service stops before the storage
    // it works on goes away.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<RunningService> m_service;
    std::string m_hash;
    std::int64_t m_alice = 0;
};

// Failures count for the account as a whole and for the address that made them. A locked account
// still accepts the right password from an address with no failures of its own, while an address
// that has failed is refused whatever it sends.
TEST_P(AccessControlTest, GuessingFromElsewhereCannotLockTheOwnerOut)
{
    // defaultSettings: 5 failures per account and window.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loginCode("198.51.100.7", "alice", "guess"), 2);
    // The password is right this time, so the 5 shows that the limit decides even when the
    // credentials would pass.
    EXPECT_EQ(loginCode("198.51.100.7", "alice"), 5) << "the failing address stays locked out";
    // This success does not lift the account's lock: the next fresh address gets 5 for its first
    // wrong guess, where an unlocked account would answer 2.
    EXPECT_EQ(loginCode("203.0.113.9", "alice"), 0) << "the owner, from an address that never failed";
    // A fresh address gets one guess on a locked account, then it is locked out too.
    EXPECT_EQ(loginCode("203.0.113.50", "alice", "guess"), 5);
    // The right password from an address with a single failure. It differs from the owner's case
    // above only by that one guess.
    EXPECT_EQ(loginCode("203.0.113.50", "alice"), 5);
    // 15 * 60 = 900 seconds, after which the first address's five failures no longer count and the
    // right password works again.
    m_service->advance(15 * 60);
    EXPECT_EQ(loginCode("198.51.100.7", "alice"), 0);
}

TEST_P(AccessControlTest, AddressesAreCountedBehindTheProxyAndIpv6ByItsNetwork)
{
    auto settings = RunningService::defaultSettings();
    // Settings are handed over when the service is built, so a change takes effect with the
    // restart that follows.
    settings.attemptsPerAddress = 2;
    restart(settings);
    struct Case {
        const char *from;
        int code;
    };
    // Each row is one attempt, in order.
    const Case cases[] = {
        {"192.0.2.1", 0},
        {"192.0.2.1", 0},
        {"192.0.2.1", 5},
        {"192.0.2.2", 0}, // another client behind the same proxy has its own budget
        {"2001:db8:1:2::1", 0},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", 0},
        {"2001:db8:1:2::abcd", 5}, // the same /64
        {"2001:db8:1:3::1", 0},    // the next /64
    };
    // The rows depend on each other: moving one changes which attempt is the third of its address.
    for (const auto &c : cases)
        EXPECT_EQ(loginCode(c.from, "alice"), c.code) << c.from;
}

TEST_P(AccessControlTest, TheForwardedAddressOfAnUntrustedPeerIsIgnored)
{
    auto settings = RunningService::defaultSettings();
    settings.attemptsPerAddress = 2;
    m_service.reset();
    m_service = std::make_unique<RunningService>(m_backend->storage(), settings);
    EXPECT_EQ(loginCode("192.0.2.1", "alice"), 0);
    EXPECT_EQ(loginCode("192.0.2.2", "alice"), 0);
    EXPECT_EQ(loginCode("192.0.2.3", "alice"), 5) << "all three came from 127.0.0.1";
}

// Checking the count and raising it must be one step. If they were apart, several of the 16
// threads could read the same count below 5 and all be let through.
TEST_P(AccessControlTest, ParallelAttemptsNeverOvershootTheLimit)
{
    auto settings = RunningService::defaultSettings();
    settings.attemptsPerAddress = 5;
    restart(settings);
    // Atomic because the 16 client threads add to it at the same time.
    std::atomic<int> admitted = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&] {
            // The account does not exist, so an admitted attempt fails too, but with another code
            // than 5. A reply without a code would be counted as admitted and show up in the
            // total.
            if (loginCode("192.0.2.77", "nobody", "guess") != 5)
                ++admitted;
        });
    for (auto &client : clients)
        client.join();
    // Exactly 5 of 16: more means that attempts slipped past the limit, fewer that some were
    // refused while budget was left.
    EXPECT_EQ(admitted, 5);
}

TEST_P(AccessControlTest, DisabledAccountsAndRevokedTokensStopWorking)
{
    const auto first = token();
    const auto second = token("192.0.2.2");
    ASSERT_EQ(userInfo(first).json.value("code", -1), 0);

    // Status 1 disables the account and 0 enables it. The change is made in the storage behind the
    // running service, so the service has to look at the status on each request for the token to
    // stop working here.
    ASSERT_TRUE(m_backend->storage().setStatus(m_alice, 1));
    EXPECT_EQ(userInfo(first).json.value("code", -1), 3);
    EXPECT_EQ(userInfo(first).json.value("msg", ""), "账号已停用");
    const auto refused = login("192.0.2.3", "alice", "secret-1");
    // The code is the same 2 as for a wrong password; just the message says that the account is
    // disabled, and it does so after the password has proved right.
    EXPECT_EQ(refused.json.value("code", -1), 2);
    EXPECT_EQ(refused.json.value("msg", ""), "账号已停用");
    EXPECT_EQ(login("192.0.2.3", "alice", "wrong").json.value("msg", ""), "用户名或密码错误")
        << "a wrong password learns nothing about the account";

    ASSERT_TRUE(m_backend->storage().setStatus(m_alice, 0));
    // Disabling refuses the tokens but does not delete them, so this one works again once the
    // account is enabled.
    EXPECT_EQ(userInfo(second).json.value("code", -1), 0);
    // The count is 2, for first and second: the refused sign-ins above issued no token. Unlike
    // disabling, revoking is final for these tokens.
    EXPECT_EQ(m_backend->storage().revokeTokens(m_alice), 2);
    EXPECT_EQ(userInfo(first).json.value("code", -1), 3);
    EXPECT_EQ(userInfo(second).json.value("code", -1), 3);
    EXPECT_EQ(userInfo(token()).json.value("code", -1), 0) << "signing in again works";
}

// Signing out works on the one token sent with the request, where revokeTokens takes those of the
// whole account.
TEST_P(AccessControlTest, SignOutEndsThePresentedTokenAndNoOther)
{
    const auto first = token();
    const auto second = token("192.0.2.2");
    const auto logout = [&](const std::string &token) {
        return m_service->post("/m/api/logout", Json::object(), token).json;
    };
    const auto reply = logout(first);
    EXPECT_EQ(reply.value("code", -1), 0) << reply.dump();
    EXPECT_FALSE(reply.contains("data"));
    EXPECT_EQ(userInfo(first).json.value("code", -1), 3) << "the token is no longer valid";
    EXPECT_EQ(userInfo(second).json.value("code", -1), 0) << "another device stays signed in";

    struct Case {
        std::string token;
        const char *msg;
    };
    // An empty token is told to sign in first, while a token already signed out and one that never
    // existed get the same answer, so the reply does not tell those two apart.
    const Case refused[] = {{first, "登录无效，请重新登录"}, {"", "请先登录"}, {"not-a-token", "登录无效，请重新登录"}};
    for (const auto &c : refused) {
        const auto answer = logout(c.token);
        EXPECT_EQ(answer.value("code", -1), 3) << c.token;
        EXPECT_EQ(answer.value("msg", ""), c.msg) << c.token;
    }
    // A token of a disabled account goes too, so enabling the account again does not bring it back.
    ASSERT_TRUE(m_backend->storage().setStatus(m_alice, 1));
    // userInfo refuses a disabled account's token, but logout has to accept it. If it checked the
    // status first, the token would stay stored and work again after the next step enables the
    // account.
    EXPECT_EQ(logout(second).value("code", -1), 0);
    ASSERT_TRUE(m_backend->storage().setStatus(m_alice, 0));
    EXPECT_EQ(userInfo(second).json.value("code", -1), 3);
}

TEST_P(AccessControlTest, EmailsMatchWithoutCaseAndUserNamesWithIt)
{
    struct Case {
        const char *login;
        int code;
    };
    const Case cases[] = {{"alice@example.com", 0}, {"ALICE@EXAMPLE.COM", 0}, {"Alice", 2}, {"alice", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(loginCode("192.0.2.1", c.login), c.code) << c.login;

    const auto reg = [&](const std::string &name, const std::string &email) {
        return m_service->post(
            "/m/api/register",
            Json{{"userName", name}, {"email", email}, {"phoneNumber", ""}, {"password", "p"}});
    };
    // Only the e-mail clashes, and only when case is ignored. The refused registration leaves
    // nothing behind that could disturb the next one.
    const auto clash = reg("someone", "aLiCe@example.COM");
    EXPECT_EQ(clash.json.value("code", -1), 4);
    EXPECT_EQ(clash.json.value("msg", ""), "邮箱已被注册");
    EXPECT_EQ(reg("Alice", "other@example.com").json.value("code", -1), 0) << "user names keep their case";
}

// Sign-in takes a user name, phone or e-mail in one field, so an e-mail that equals another
// account's identifier of any kind would make that field lead to two accounts. Registration
// therefore compares across the three kinds, not just e-mail with e-mail.
TEST_P(AccessControlTest, AnEmailEqualsNoOtherAccountsIdentifierWhateverItsCase)
{
    const auto reg = [&](const std::string &name, const std::string &email, const std::string &phone) {
        return m_service->post(
            "/m/api/register",
            Json{{"userName", name}, {"email", email}, {"phoneNumber", phone}, {"password", "secret-2"}});
    };
    // Here the user name looks like an e-mail but is not the account's own, and the next account
    // has an e-mail as its phone. Later rows clash with these across kinds.
    ASSERT_EQ(reg("dave@example.com", "d@example.com", "").json.value("code", -1), 0);
    ASSERT_EQ(reg("erin", "erin@example.com", "Phone@Example.com").json.value("code", -1), 0);
    struct Case {
        const char *name;
        const char *email;
        const char *phone;
        int code;
        const char *msg;
    };
    const Case cases[] = {
        {"", "DAVE@example.com", "", 4, "邮箱已被注册"},    // another account's user name
        {"", "phone@EXAMPLE.com", "", 4, "邮箱已被注册"},   // another account's phone
        {"", "ALICE@example.com", "", 4, "邮箱已被注册"},   // another account's e-mail
        {"D@Example.COM", "x@example.com", "", 4, "用户名已被使用"},
        {"", "y@example.com", "D@EXAMPLE.COM", 4, "手机号已被注册"},
        {"ERIN", "z@example.com", "", 0, ""}, // user names keep their case
    };
    // A refused row adds no account, so it cannot affect the rows after it.
    for (const auto &c : cases) {
        const auto reply = reg(c.name, c.email, c.phone).json;
        EXPECT_EQ(reply.value("code", -1), c.code) << c.email;
        if (c.code != 0) {
            EXPECT_EQ(reply.value("msg", ""), c.msg) << c.email;
        }
    }
    // Each signs in with her own identifiers, in any case of the e-mail.
    const auto loginId = [&](const std::string &account) {
        // Returns the e-mail of the account that was signed in, which shows whose account an
        // identifier led to and not just that it was accepted.
        return login("192.0.2.1", account, "secret-2").json["data"].value("email", "");
    };
    EXPECT_EQ(loginId("dave@example.com"), "d@example.com");
    EXPECT_EQ(loginId("D@EXAMPLE.COM"), "d@example.com");
    EXPECT_EQ(loginId("Phone@Example.com"), "erin@example.com");
}

// Runs every call on the real storage, but lets a test act just before an insert or make lookups fail.
class InterposedStorage : public Storage
{
public:
    // Keeps a reference and owns nothing, so the real storage has to outlive this object.
    explicit InterposedStorage(Storage &real) : m_real(real) {}
    // Called inside createUser, right before the real insert. By then the service has done its own
    // checks, which makes this the moment for another registration to get in between. Empty means
    // no call.
    std::function<void()> beforeCreate;
    // Atomic because the test switches it on after the service has started, and lookups may then
    // run on another thread.
    std::atomic<bool> failLookups = false;

    // The one lookup that can be made to fail; the others still reach the real storage. The text
    // names postgresql on either backend, so a test can search a reply for that word.
    std::optional<UserRecord> findUserByLogin(const std::string &login) override
    {
        if (failLookups)
            throw StorageError("postgresql: server closed the connection unexpectedly");
        return m_real.findUserByLogin(login);
    }
    std::optional<UserRecord> findUserById(std::int64_t id) override { return m_real.findUserById(id); }
    IdentifierClash findClash(const NewUser &user) override { return m_real.findClash(user); }
    std::optional<std::int64_t> createUser(const NewUser &user) override
    {
        if (beforeCreate)
            beforeCreate();
        // The insert goes through whatever the hook did, so the real storage's own uniqueness
        // rules decide the outcome.
        return m_real.createUser(user);
    }
    std::int64_t countUsers() override { return m_real.countUsers(); }
    bool setControl(const std::string &login, int control) override
    {
        return m_real.setControl(login, control);
    }
    bool setStatus(std::int64_t userId, int status) override { return m_real.setStatus(userId, status); }
    void setDeviceId(std::int64_t userId, const std::string &deviceId) override
    {
        m_real.setDeviceId(userId, deviceId);
    }
    void addToken(const std::string &digest, std::int64_t userId, std::int64_t expiresAt) override
    {
        m_real.addToken(digest, userId, expiresAt);
    }
    std::optional<TokenRecord> findToken(const std::string &digest) override
    {
        return m_real.findToken(digest);
    }
    void deleteTokensExpiredBefore(std::int64_t time) override { m_real.deleteTokensExpiredBefore(time); }
    std::int64_t revokeTokens(std::int64_t userId) override { return m_real.revokeTokens(userId); }
    bool revokeToken(const std::string &digest) override { return m_real.revokeToken(digest); }
    std::int64_t hit(const std::string &key, std::int64_t now, std::int64_t window) override
    {
        return m_real.hit(key, now, window);
    }
    std::int64_t hits(const std::string &key, std::int64_t now) override { return m_real.hits(key, now); }
    void clearHits(const std::string &key) override { m_real.clearHits(key); }
    void saveConfig(std::int64_t userId, const std::string &configJson,
                    const std::string &updateTime) override
    {
        m_real.saveConfig(userId, configJson, updateTime);
    }
    std::optional<std::string> loadConfig(std::int64_t userId) override { return m_real.loadConfig(userId); }
    std::vector<std::string> banners() override { return m_real.banners(); }
    void setBanners(const std::vector<std::string> &addresses) override { m_real.setBanners(addresses); }

private:
    // Not owned: in the tests it belongs to the fixture's backend.
    Storage &m_real;
};

TEST_P(AccessControlTest, ARegistrationThatLosesARaceNamesTheFieldThatClashed)
{
    InterposedStorage storage(m_backend->storage());
    m_service.reset();
    m_service = std::make_unique<RunningService>(storage);
    // Between the service's checks and its insert, someone else registers the same phone.
    storage.beforeCreate = [&] {
        storage.beforeCreate = nullptr;
        m_backend->storage().createUser(
            {"racer", "13900000000", "racer@example.com", m_hash, "2026-01-01", 0});
    };
    // The name and e-mail are free and the phone was free when the service checked it. The insert
    // alone meets the clash, and a failed insert does not say which field it was, so the service
    // has to find that out afterwards to give the phone's message.
    const auto reply = m_service->post("/m/api/register", Json{{"userName", "bob"},
                                                               {"email", "bob@example.com"},
                                                               {"phoneNumber", "13900000000"},
                                                               {"password", "p"}});
    EXPECT_EQ(reply.json.value("code", -1), 4);
    EXPECT_EQ(reply.json.value("msg", ""), "手机号已被注册");
}

TEST_P(AccessControlTest, AStorageFailureIsCodeNineWithOneLogLineAndNoDetailForTheClient)
{
    InterposedStorage storage(m_backend->storage());
    m_service.reset();
    m_service = std::make_unique<RunningService>(storage);
    // Set once the service is up, so start-up runs on a working storage and the sign-in is what
    // meets the failure.
    storage.failLookups = true;
    const auto reply = m_service->post("/m/api/login", Json{{"username", "alice"}, {"password", "secret-1"}});
    // The HTTP status stays 200; the failure is told by the code in the body alone.
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json.value("code", -1), 9);
    EXPECT_EQ(reply.json.value("msg", ""), "服务暂时不可用，请稍后再试");
    // Searches the raw body, so the exception's text would be found in whatever field it turned
    // up.
    EXPECT_EQ(reply.body.find("postgresql"), std::string::npos);
    // Stopped before the log is read, so no request is still adding to it.
    m_service->stop();
    std::vector<std::string> errors;
    for (const auto &line : m_service->log())
        if (line.find("error:") != std::string::npos)
            errors.push_back(line);
    // ASSERT, because errors[0] below needs an entry. The one entry has to carry both the path and
    // the storage's own reason, the detail that the client does not get.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("/m/api/login"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("server closed the connection"), std::string::npos) << errors[0];
}

// The commands open the same database as the running service, so their effect has to show in its
// next reply without a restart.
TEST_P(AccessControlTest, CommandLineRevokesTokensAndDisablesAccounts)
{
    const auto first = token();
    const auto run = [&](std::vector<std::string> args) {
        // Puts the database's location in front of the command, so the rows hold just the command
        // and its account.
        args.insert(args.begin(), {"--db", m_backend->location()});
        std::istringstream in;
        std::ostringstream out, err;
        const int status = CommandLine::run(args, in, out, err);
        EXPECT_EQ(err.str(), "");
        return status;
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        int userInfoCode; // for the token taken before the command
    };
    // The rows build on each other: the token is refused while the account is disabled, works
    // again once it is enabled, and is gone after the revocation. They name the account by e-mail,
    // phone and user name in turn.
    const Case cases[] = {
        {{"disable", "alice@example.com"}, 0, 3},
        {{"enable", "13800000000"}, 0, 0},
        {{"revoke-tokens", "alice"}, 0, 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args[0];
        EXPECT_EQ(userInfo(first).json.value("code", -1), c.userInfoCode) << c.args[0];
    }
    std::ostringstream out, err;
    std::istringstream in;
    // Called directly because run() also expects an empty error stream, which is not asked of a
    // command for an unknown account.
    EXPECT_EQ(CommandLine::run({"--db", m_backend->location(), "disable", "nobody"}, in, out, err), 1);
}

// The backend's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, AccessControlTest, ::testing::ValuesIn(TestBackend::names()),
                         [](const auto &info) { return info.param; });

struct AddressCase {
    const char *name;
    const char *peer;
    const char *header;
    bool trusted;
    const char *client;
    const char *key;
};

// Checks the address rules without a service: from the connection's peer and the forwarded header
// to the client, and from the client to the key its attempts are counted under.
class ClientAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(ClientAddressTest, ResolvesTheClientAndItsRateKey)
{
    const auto &c = GetParam();
    // Two proxies, one IPv4 and one IPv6, or an empty list, with which the header must have no
    // effect.
    const std::vector<std::string> proxies =
        c.trusted ? std::vector<std::string>{"10.0.0.5", "::1"} : std::vector<std::string>{};
    const auto client = ClientAddress::resolve(c.peer, c.header, proxies);
    EXPECT_EQ(client, c.client);
    EXPECT_EQ(ClientAddress::rateKey(client), c.key);
}

// In a chain the last entry is taken because the proxy added it itself; earlier ones are whatever
// the client sent. An IPv4 address mapped into IPv6 becomes plain IPv4, so a client has one key
// either way. An IPv6 key keeps the first four groups: 2001:db8:a:b:1:2:3:4 gives
// 2001:db8:a:b::/64.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientAddressTest,
    ::testing::Values(
        AddressCase{"DirectIpv4", "192.0.2.1", "", false, "192.0.2.1", "192.0.2.1"},
        AddressCase{"HeaderFromUntrustedPeer", "192.0.2.1", "198.51.100.1", false, "192.0.2.1", "192.0.2.1"},
        AddressCase{"HeaderFromProxy", "10.0.0.5", "198.51.100.1", true, "198.51.100.1", "198.51.100.1"},
        AddressCase{"LastOfAChainIsWhatTheProxySaw", "10.0.0.5", "6.6.6.6, 198.51.100.1", true,
                    "198.51.100.1", "198.51.100.1"},
        AddressCase{"GarbageHeaderFallsBackToPeer", "10.0.0.5", "evil", true, "10.0.0.5", "10.0.0.5"},
        AddressCase{"MissingHeader", "10.0.0.5", "", true, "10.0.0.5", "10.0.0.5"},
        AddressCase{"Ipv6WithPort", "::1", "[2001:db8:a:b:1:2:3:4]:4431", true, "2001:db8:a:b:1:2:3:4",
                    "2001:db8:a:b::/64"},
        AddressCase{"Ipv4WithPort", "::1", "198.51.100.1:5000", true, "198.51.100.1", "198.51.100.1"},
        AddressCase{"MappedIpv4", "::ffff:192.0.2.9", "", false, "192.0.2.9", "192.0.2.9"},
        AddressCase{"Ipv6Canonical", "2001:DB8:0:0:0:0:0:1", "", false, "2001:db8::1", "2001:db8::/64"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RateLimiterTest, AFullTableDropsTheOldestWindowsOnlyAndCountsAtomically)
{
    // Room for 100 keys. "locked" takes one and the 99 flood keys the rest, so the table is
    // exactly full when "one-more" arrives.
    RateLimiter limiter(100);
    limiter.hit("locked", 1000, 900);
    limiter.hit("locked", 1000, 900);
    // A flood of fresh keys, later than the lock-out, fills the table.
    for (int i = 0; i < 99; ++i)
        limiter.hit("flood-" + std::to_string(i), 1001, 60);
    EXPECT_EQ(limiter.count("locked", 1001), 2);
    limiter.hit("one-more", 1002, 60); // the table is full: the oldest entry ("locked") goes
    EXPECT_EQ(limiter.size(), 100u);
    EXPECT_EQ(limiter.count("locked", 1002), 0);
    // One entry made way for the one new key; the flood keys, a second younger than "locked",
    // stay.
    EXPECT_EQ(limiter.count("flood-0", 1002), 1);

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                limiter.hit("shared", 2000, 60);
        });
    for (auto &thread : threads)
        thread.join();
    // 8 threads of 500 hits make 4000; a lost update would leave fewer.
    EXPECT_EQ(limiter.count("shared", 2000), 4000);
    // The window opened at 2000 and lasts 60, so 2060 is already outside it: the end does not
    // belong to the window.
    EXPECT_EQ(limiter.hit("shared", 2060, 60), 1) << "a new window starts from one";
}

// lstat looks at a link itself, not at its target. If the file cannot be read the result is 07777,
// which equals none of the modes the tests expect, so the comparison fails instead of passing by
// chance.
mode_t modeOf(const std::string &path)
{
    struct stat info {
    };
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

TEST(RateLimiterTest, AFullTableThatKeepsOpenWindowsCountsWhatItCannotHoldAsOverTheLimit)
{
    // In this mode a full table drops no window that is still open. A new key is answered with
    // kUntracked instead of being stored.
    RateLimiter limiter(100, RateLimiter::WhenFull::KeepOpenWindows);
    for (int i = 0; i < 11; ++i)
        limiter.hit("account:1", 1000, 900);
    for (int i = 0; i < 99; ++i)
        limiter.hit("account:name:flood-" + std::to_string(i), 1001, 900);
    EXPECT_EQ(limiter.hit("account:name:one-more", 1002, 900), RateLimiter::kUntracked);
    // Asking about a key that is not held gives kUntracked too while the table is full, not 0: the
    // key may have been turned away, so a zero would be a guess.
    EXPECT_EQ(limiter.count("account:1@192.0.2.1", 1002), RateLimiter::kUntracked);
    EXPECT_EQ(limiter.count("account:1", 1002), 11) << "the lock survived the flood";
    EXPECT_EQ(limiter.size(), 100u);
    // Once the windows have ended they make room again.
    EXPECT_EQ(limiter.hit("account:name:later", 1000 + 900, 900), 1);
    // The window of "account:1" ended at 1900 and made room for "later". By 1902 the flood's
    // windows, opened at 1001, have ended as well, so the table has room and an unknown key counts
    // as 0 again.
    EXPECT_EQ(limiter.count("account:name:never", 1002 + 900), 0);
}

// The same rule seen through the service: an account's lock must outlast a flood of attempts that
// fills the tables.
TEST(RateLimiterTest, AFloodOfSignInsFromManyAddressesCannotClearAnAccountsLock)
{
    // Declared first so that it is destroyed last, after the service and the storage have let go
    // of the file.
    TempDir dir;
    SqliteStorage storage((dir.path() / "accounts.db").string(), 60);
    const auto hash = Crypto::hashPassword("secret-1", PasswordCost::minimum()).value();
    storage.createUser({"alice", "", "alice@example.com", hash, "2026-01-01 00:00:00", 0});
    RunningService service(storage, RunningService::defaultSettings(),
                           [](ServiceOptions &options) { options.trustedProxies = {"127.0.0.1"}; });
    const auto code = [&](const std::string &from, const std::string &account, const std::string &password) {
        return service.postFrom(from, "/m/api/login", Json{{"username", account}, {"password", password}})
            .json.value("code", -1);
    };
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(code("198.51.100.7", "alice", "guess"), 2);
    ASSERT_EQ(code("198.51.100.7", "alice", "secret-1"), 5);
    // Far more keys than the tables hold, each from another address and for another name.
    for (int i = 0; i < 150; ++i)
        code("203.0.113." + std::to_string(i % 250), "nobody-" + std::to_string(i), "guess");
    // Had the flood pushed out this address's failures, the right password would give 0 here. The
    // wrong one after it would give 2.
    EXPECT_EQ(code("198.51.100.7", "alice", "secret-1"), 5) << "the failing address is still locked out";
    EXPECT_EQ(code("198.51.100.7", "alice", "guess"), 5);
    service.advance(15 * 60);
    EXPECT_EQ(code("198.51.100.7", "alice", "secret-1"), 0);
}

TEST(SqliteFileTest, FilesCopiedInOpenAreTightenedAtStart)
{
    TempDir dir;
    const auto path = (dir.path() / "accounts.db").string();
    // The temporary storage is closed at the end of this statement and leaves a database with its
    // tables, among them the banners that the second connection writes to.
    openStorage(path)->setBanners({"https://example.com/1.png"});
    // Another connection keeps the write-ahead log and its index open, as a copy taken while running would.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The write makes SQLite create the -wal and -shm files. They would be removed when the last
    // connection closes, so this one stays open until the end.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; INSERT INTO banners VALUES (9, 'x');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // chmod fails on a file that does not exist, so this also proves that all three are there
    // before the storage opens them.
    for (const auto &file : {path, path + "-wal", path + "-shm"})
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0) << file;
    {
        auto storage = openStorage(path);
        for (const auto &file : {path, path + "-wal", path + "-shm"})
            EXPECT_EQ(modeOf(file), 0600u) << file;
    }
    sqlite3_close(other);
}

TEST(SqliteFileTest, TheDatabaseIsNeverReachedThroughALinkOrAsAnotherKindOfFile)
{
    TempDir dir;
    const auto real = (dir.path() / "real.db").string();
    openStorage(real).reset();
    // A mode that opening would change to 0600. If it is still 0644 at the end, the file was not
    // touched through either link.
    ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
    const auto link = (dir.path() / "link.db").string();
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const auto fifo = (dir.path() / "fifo.db").string();
    // Opening a FIFO for reading normally blocks until a writer comes, so its kind has to be found
    // out without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto linkedLog = (dir.path() / "log.db").string();
    // The database itself is a regular file here; only the name of its write-ahead log is a link,
    // so checking the main path alone would not catch it.
    openStorage(linkedLog).reset();
    ASSERT_EQ(::symlink(real.c_str(), (linkedLog + "-wal").c_str()), 0);

    const std::pair<std::string, const char *> cases[] = {
        {link, "symbolic link"}, {fifo, "not a regular file"}, {linkedLog, "symbolic link"}};
    for (const auto &[path, why] : cases) {
        std::string message;
        try {
            openStorage(path);
        } catch (const StorageError &e) {
            message = e.what();
        }
        // If nothing was thrown the message is empty and the search fails, so a path that opens
        // normally fails the test too.
        EXPECT_NE(message.find(why), std::string::npos) << path << ": " << message;
    }
    EXPECT_EQ(modeOf(real), 0644u) << "nothing was changed through the link";
}

TEST(SqliteFileTest, TheDatabaseAndItsLogAreReadableByTheOwnerOnly)
{
    TempDir dir;
    const auto path = (dir.path() / "accounts.db").string();
    // With this mask new files would commonly come out as 0644, so a mode of 0600 has to be the
    // storage's own doing. The mask belongs to the whole process, which is why it is put back at
    // the end.
    const auto previous = ::umask(0022);
    {
        auto storage = openStorage(path);
        storage->setBanners({"https://example.com/1.png"});
        // Checked while the storage is open, because SQLite removes the log when the last
        // connection closes.
        for (const auto &file : {path, path + "-wal"}) {
            struct stat info {
            };
            ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
        }
    }
    ::umask(previous);
}

} // namespace
} // namespace server::test
