// Each endpoint's success and failure through real HTTP against a running service, on both backends.
#include "server/Crypto.h"
#include "tests/server/TestBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <iterator>

namespace server::test
{
namespace
{

using Json = nlohmann::ordered_json;

// The order matters: ordered_json keeps keys in the order received, and the sign-in test compares
// this list with the reply as a sequence, so a moved key fails just like a missing one.
const std::vector<std::string> kUserKeys = {"id",    "device_id", "type",        "user_name", "phone",
                                            "email", "status",    "create_time", "token",     "control"};

// Runs each test once per backend name. SetUp builds the storage first and then an HTTP service on
// top of it; the helpers below post to that service, while the tests also reach into
// m_backend->storage() to arrange state or to check what a request really wrote. Several tests
// rely on starting with no users, since they expect exact user counts or take the first registered
// user to have id 1.
class AccountServiceTest : public ::testing::TestWithParam<std::string>
{
protected:
    // GTEST_SKIP returns from SetUp at once, so for a skipped backend m_service stays null;
    // GoogleTest then does not run the test body that would use it.
    void SetUp() override
    {
        m_backend = std::make_unique<TestBackend>(GetParam());
        if (!m_backend->skipReason().empty())
            GTEST_SKIP() << m_backend->skipReason();
        m_service = std::make_unique<RunningService>(m_backend->storage());
    }

    // What the application adds to every body.
    static Json identification(Json body)
    {
        // Works for identification({}) too: the empty braces give a null value, which the first
        // keyed assignment turns into an object. A caller's field with one of these five names
        // would be overwritten.
        body["version"] = "1.0.0";
        body["build"] = "1";
        body["dev_version"] = 0;
        // Comes back as device_id in the user object, so the sign-in test expects this same text.
        body["serial_number"] = "C02TEST123";
        body["platform"] = "macOS 14.0";
        return body;
    }

    // Nothing is asserted here: the reply goes back to the caller, as some tests expect a refusal.
    // An email, phone or name left empty is sent as an empty string rather than left out.
    HttpReply registerUser(const std::string &name, const std::string &email, const std::string &phone,
                           const std::string &password = "secret-1")
    {
        return m_service->post(
            "/m/api/register",
            identification(
                {{"userName", name}, {"email", email}, {"phoneNumber", phone}, {"password", password}}));
    }

    // The third argument of post is the token, left empty because no one is signed in yet; the
    // fourth is the requested language.
    HttpReply login(const std::string &account, const std::string &password = "secret-1",
                    const std::string &language = {})
    {
        return m_service->post("/m/api/login",
                               identification({{"username", account}, {"password", password}}), {}, language);
    }

    // Uses EXPECT because GoogleTest's ASSERT macros only work in functions returning void. It
    // performs a full sign-in, so each call yields a new token and counts as an attempt.
    std::string signIn(const std::string &account = "alice")
    {
        const auto reply = login(account);
        EXPECT_EQ(reply.json.value("code", -1), 0) << reply.body;
        return reply.json["data"].value("token", "");
    }

    // Refusals travel as HTTP 200 with the reason in the body's code and msg. The defaults -1 and
    // "" make an absent field fail the comparison. The ASSERT guards value(), which throws on
    // anything but an object, and it leaves only this helper: the calling test carries on.
    static void expectFailure(const HttpReply &reply, int code, const std::string &msg)
    {
        EXPECT_EQ(reply.status, 200) << reply.body;
        ASSERT_TRUE(reply.json.is_object()) << reply.body;
        EXPECT_EQ(reply.json.value("code", -1), code) << reply.body;
        EXPECT_EQ(reply.json.value("msg", ""), msg) << reply.body;
        EXPECT_FALSE(reply.json.contains("data")) << reply.body;
    }

    std::unique_ptr<TestBackend> m_backend;
    // Declared after m_backend so that it is destroyed first; the service works on storage that
    // m_backend owns.
    std::unique_ptr<RunningService> m_service;
};

TEST_P(AccountServiceTest, RegisteredUserSignsInByNamePhoneOrEmailAndGetsTheUserObject)
{
    const auto registered = registerUser("alice", "alice.w@mail.example.com", "13800000000");
    EXPECT_EQ(registered.json.value("code", -1), 0) << registered.body;
    EXPECT_FALSE(registered.json.contains("data"));

    std::vector<std::string> tokens;
    // All three kinds of identifier go through the same username field of the login request.
    for (const std::string account : {"alice", "13800000000", "alice.w@mail.example.com"}) {
        SCOPED_TRACE(account);
        const auto reply = login(account);
        ASSERT_EQ(reply.json.value("code", -1), 0) << reply.body;
        const auto &user = reply.json["data"];
        std::vector<std::string> keys;
        for (const auto &item : user.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, kUserKeys);
        EXPECT_EQ(user["user_name"], "alice");
        EXPECT_EQ(user["phone"], "13800000000");
        EXPECT_EQ(user["email"], "alice.w@mail.example.com");
        EXPECT_EQ(user["device_id"], "C02TEST123");
        EXPECT_EQ(user["control"], 0);
        // An exact text can be expected because the service runs on a clock the tests control, not
        // on the time of day.
        EXPECT_EQ(user["create_time"], "2027-01-15 08:00:00");
        EXPECT_TRUE(Crypto::looksLikeToken(user["token"].get<std::string>()));
        tokens.push_back(user["token"]);
    }
    // Every sign-in gets its own token, and each one stays valid.
    EXPECT_NE(tokens[0], tokens[1]);
    // Runs after all three sign-ins, so a sign-in that cancelled earlier tokens would be caught
    // here.
    for (const auto &token : tokens) {
        const auto info = m_service->post("/m/api/user_info", identification({}), token);
        ASSERT_EQ(info.json.value("code", -1), 0) << info.body;
        EXPECT_EQ(info.json["data"]["email"], "alice.w@mail.example.com");
        EXPECT_EQ(info.json["data"]["token"], token);
    }
}

TEST_P(AccountServiceTest, UserInfoCarriesTheAdvancedRightAsItIsGrantedAndRevoked)
{
    registerUser("bob", "bob@example.org", "");
    const auto token = signIn("bob");
    // Starts with 1 because a new user has control 0: granting first makes both rounds a real
    // change.
    for (const int control : {1, 0}) {
        // Written straight to storage while the token stays the same, so user_info has to read the
        // current value and not one remembered from sign-in.
        ASSERT_TRUE(m_backend->storage().setControl("bob@example.org", control));
        const auto info = m_service->post("/m/api/user_info", identification({}), token);
        EXPECT_EQ(info.json["data"]["control"], control) << info.body;
        // The phone was registered as an empty string but must be reported as null.
        EXPECT_TRUE(info.json["data"]["phone"].is_null()) << "no phone was given";
    }
}

TEST_P(AccountServiceTest, RegistrationRefusesTakenIdentifiersAndBadInput)
{
    ASSERT_EQ(registerUser("alice", "alice@example.com", "13800000000").json.value("code", -1), 0);
    struct Case {
        std::string name, email, phone, password;
        int code;
        std::string msg;
    };
    // Code 4 means an identifier is taken, code 1 that the input itself is unacceptable. Apart
    // from the field under test, each row uses values that would pass, so the expected message can
    // come from one check only.
    const Case cases[] = {
        {"alice", "other@example.com", "", "pw", 4, "用户名已被使用"},
        {"carol", "alice@example.com", "", "pw", 4, "邮箱已被注册"},
        {"carol", "carol@example.com", "13800000000", "pw", 4, "手机号已被注册"},
        // Sign-in takes any of the three in one field, so they may not collide across kinds either.
        {"13800000000", "carol@example.com", "", "pw", 4, "用户名已被使用"},
        {"alice@example.com", "carol@example.com", "", "pw", 4, "用户名已被使用"},
        {"carol", "alice", "", "pw", 1, "请输入正确的邮箱地址"},
        {"carol", "carol@localhost", "", "pw", 1, "请输入正确的邮箱地址"},
        {"carol", "see carol@example.com please", "", "pw", 1, "请输入正确的邮箱地址"},
        {"carol", "carol@example.com", "", "", 1, "请输入密码"},
        {std::string(65, 'c'), "carol@example.com", "", "pw", 1, "输入内容过长"},
    };
    // Rows reuse "carol" and her address, so one wrongly accepted row would also make later rows
    // report a taken identifier.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + " / " + c.email + " / " + c.phone);
        expectFailure(registerUser(c.name, c.email, c.phone, c.password), c.code, c.msg);
    }
    // Still only alice: a refusal must not leave a user behind.
    EXPECT_EQ(m_backend->storage().countUsers(), 1);
    // A dotted local part and three labels after the at sign is a valid address; name and phone may be empty.
    EXPECT_EQ(registerUser("", "c.d@mail.example.com", "").json.value("code", -1), 0);
    // The second user with an empty name and phone; uniqueness applies only to identifiers that
    // were given.
    EXPECT_EQ(registerUser("", "e@example.com", "").json.value("code", -1), 0)
        << "empty names do not collide";
}

TEST_P(AccountServiceTest, WrongPasswordAndUnknownAccountGetTheSameAnswerInTheRequestedLanguage)
{
    registerUser("alice", "alice@example.com", "");
    // Same code and text as for the unknown account below, so the reply does not reveal which
    // accounts exist.
    expectFailure(login("alice", "wrong"), 2, "用户名或密码错误");
    expectFailure(login("nobody"), 2, "用户名或密码错误");
    // Takes a weighted language list as browsers send it; without one, the answers are Chinese.
    expectFailure(login("alice", "wrong", "en-US,en;q=0.9"), 2, "Wrong account or password");
    // Empty fields are reported as bad input, code 1, and not as wrong credentials.
    expectFailure(login("", "x"), 1, "请输入用户名、手机号或邮箱");
    expectFailure(login("alice", ""), 1, "请输入密码");
}

TEST_P(AccountServiceTest, TokensAreCheckedAndExpire)
{
    registerUser("alice", "alice@example.com", "");
    const auto token = signIn();
    const auto userInfo = [&](const std::string &t) {
        return m_service->post("/m/api/user_info", identification({}), t);
    };
    // No token at all asks the user to sign in, whereas a token that is malformed or unknown is
    // called invalid.
    expectFailure(userInfo(""), 3, "请先登录");
    expectFailure(userInfo(std::string(64, '0')), 3, "登录无效，请重新登录");
    expectFailure(userInfo("not-a-token"), 3, "登录无效，请重新登录");
    // Changes only the last of the 64 characters: a final 0 becomes 1 and anything else becomes 0,
    // so the result always differs from the real token.
    expectFailure(userInfo(token.substr(0, 63) + (token.back() == '0' ? "1" : "0")), 3,
                  "登录无效，请重新登录");

    // A token lives 86400 seconds. At 86399 it still works, and one second later it is expired, so
    // the expiry moment itself no longer counts as valid. The successful request in between also
    // shows that using a token does not extend it.
    m_service->advance(24 * 3600 - 1);
    EXPECT_EQ(userInfo(token).json.value("code", -1), 0);
    m_service->advance(1);
    expectFailure(userInfo(token), 3, "登录已过期，请重新登录");
    expectFailure(m_service->post("/m/api/download_config", identification({}), token), 3,
                  "登录已过期，请重新登录");
    expectFailure(m_service->post("/m/api/upload_config", identification({{"langCode", "en"}}), token), 3,
                  "登录已过期，请重新登录");
    // Alice is the first user and so has id 1; the upload with an expired token must have stored
    // nothing.
    EXPECT_FALSE(m_backend->storage().loadConfig(1));
}

TEST_P(AccountServiceTest, OnlyDigestsOfTokensAndHashesOfPasswordsAreStored)
{
    const std::string password = "correct horse battery staple";
    registerUser("alice", "alice@example.com", "", password);
    const auto reply = login("alice", password);
    const auto token = reply.json["data"].value("token", "");
    ASSERT_FALSE(token.empty()) << reply.body;

    auto &storage = m_backend->storage();
    // Looking up the raw token finds nothing; the record is reachable only through the digest.
    EXPECT_FALSE(storage.findToken(token));
    const auto record = storage.findToken(Crypto::tokenDigest(token));
    ASSERT_TRUE(record);
    // Exact equality holds because the service's clock moves only when a test advances it.
    EXPECT_EQ(record->expiresAt, m_service->now() + 24 * 3600);
    const auto user = storage.findUserByLogin("alice");
    ASSERT_TRUE(user);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(user->passwordHash.rfind("$argon2id$", 0), 0u) << user->passwordHash;

    // SQLite may keep committed pages in the write-ahead log before they reach the main file, so
    // both files are searched.
    if (m_backend->isSqlite()) {
        // Neither secret appears anywhere in the database files.
        for (const auto *suffix : {"", "-wal"}) {
            std::ifstream file(m_backend->location() + suffix, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes.find(token), std::string::npos);
            EXPECT_EQ(bytes.find(password), std::string::npos);
        }
    }
}

TEST_P(AccountServiceTest, UploadedConfigurationComesBackUnchangedWithoutTheIdentificationFields)
{
    registerUser("alice", "alice@example.com", "");
    const auto token = signIn();
    expectFailure(m_service->post("/m/api/download_config", identification({}), token), 8, "尚未上传配置");

    // Mixes null, negative, fractional, boolean, array, empty and non-ASCII values, since the
    // download must reproduce each of them exactly.
    const Json config = Json::parse(R"({"startTemperatureOfDocMode":null,"endTemperatureOfDocMode":60,
        "docModeDifference":0,"blueAutoConnect":true,"autoModeRestart":false,"minRssi":-100,
        "blueAutoConnectName":"蓝色水冷","modeIndex":-1,"langCode":"en","fontCode":"",
        "diffCtl":[1,2,3,4,5],"ratio":0.125,"isAdvanced":false})");
    const auto uploaded = m_service->post("/m/api/upload_config", identification(config), token);
    EXPECT_EQ(uploaded.json.value("code", -1), 0) << uploaded.body;
    EXPECT_EQ(uploaded.json.value("msg", ""), "上传成功");

    // The download is for the same account from any of its sign-ins.
    const auto downloaded = m_service->post("/m/api/download_config", identification({}), signIn());
    ASSERT_EQ(downloaded.json.value("code", -1), 0) << downloaded.body;
    ASSERT_TRUE(downloaded.json["data"].is_string());
    // The data field is a string holding JSON text, not a nested object. Comparing with
    // config.dump() checks key order and number format, and also that the five identification
    // fields were removed.
    EXPECT_EQ(downloaded.json["data"].get<std::string>(), config.dump());

    // A later upload replaces the earlier one; one over the size bound is refused and keeps it.
    const Json second = {{"langCode", "zh"}};
    m_service->post("/m/api/upload_config", identification(second), token);
    expectFailure(
        m_service->post("/m/api/upload_config", identification({{"blob", std::string(5000, 'x')}}), token), 6,
        "配置过大");
    const auto latest = m_service->post("/m/api/download_config", identification({}), token);
    EXPECT_EQ(latest.json["data"].get<std::string>(), second.dump());
}

TEST_P(AccountServiceTest, ConfigurationsBelongToTheirOwnAccounts)
{
    registerUser("alice", "alice@example.com", "");
    registerUser("bob", "bob@example.com", "");
    const std::string alice = signIn("alice");
    const auto uploaded =
        m_service->post("/m/api/upload_config", identification({{"langCode", "en"}}), alice);
    ASSERT_EQ(uploaded.json.value("code", -1), 0) << uploaded.body;
    expectFailure(m_service->post("/m/api/download_config", identification({}), signIn("bob")), 8,
                  "尚未上传配置");
    // Alice's own copy is there: bob's failure is about bob, not a failed upload.
    const auto own = m_service->post("/m/api/download_config", identification({}), alice);
    ASSERT_EQ(own.json.value("code", -1), 0) << own.body;
    EXPECT_EQ(Json::parse(own.json["data"].get<std::string>()).value("langCode", ""), "en");
}

TEST_P(AccountServiceTest, BannerListIsServedInOrderWithoutSigningIn)
{
    const auto banners = [&] { return m_service->post("/m/api/swiper_images", identification({})); };
    EXPECT_EQ(banners().json["data"], Json::array());
    // Deliberately not in alphabetical order, so a service that sorted the list would fail. Each
    // setBanners call replaces the whole list.
    m_backend->storage().setBanners({"https://cdn.example.com/b/2.png", "https://cdn.example.com/b/1.png"});
    EXPECT_EQ(banners().json["data"],
              Json({"https://cdn.example.com/b/2.png", "https://cdn.example.com/b/1.png"}));
    m_backend->storage().setBanners({"https://cdn.example.com/b/3.png"});
    EXPECT_EQ(banners().json["data"], Json({"https://cdn.example.com/b/3.png"}));
}

TEST_P(AccountServiceTest, RepeatedFailuresLockTheAccountForItsWindowWhateverIdentifierIsUsed)
{
    registerUser("alice", "alice@example.com", "13800000000");
    registerUser("bob", "bob@example.com", "");
    // Five failures spread over three identifiers: counted per typed identifier, none would exceed
    // three, so the lock below proves they add up on the account.
    for (const std::string account : {"alice", "alice@example.com", "13800000000", "alice", "alice"})
        expectFailure(login(account, "guess"), 2, "用户名或密码错误");
    // The password is right this time; a locked account refuses it all the same.
    expectFailure(login("alice"), 5, "尝试次数过多，请稍后再试");
    expectFailure(login("13800000000"), 5, "尝试次数过多，请稍后再试");
    EXPECT_EQ(login("bob").json.value("code", -1), 0) << "other accounts are not affected";

    // The lock lasts 900 seconds.
    m_service->advance(15 * 60);
    EXPECT_EQ(login("alice").json.value("code", -1), 0);
    // A success clears the count.
    for (int i = 0; i < 4; ++i)
        login("alice", "guess");
    // Four failures are one short of the five that lock, so the right password still gets in.
    EXPECT_EQ(login("alice").json.value("code", -1), 0);
}

TEST_P(AccountServiceTest, OneAddressMayOnlyTrySoOftenPerWindow)
{
    auto settings = RunningService::defaultSettings();
    settings.attemptsPerAddress = 3;
    // Stops the old service before the new one starts, so that two never run on the same storage.
    m_service.reset();
    m_service = std::make_unique<RunningService>(m_backend->storage(), settings);

    // Registration, the failed login and the good login use up the limit of three, so the fourth
    // request is refused even with the right password. Successes count as well, and registration
    // and login share one budget.
    EXPECT_EQ(registerUser("alice", "alice@example.com", "").json.value("code", -1), 0);
    EXPECT_EQ(login("nobody").json.value("code", -1), 2);
    EXPECT_EQ(login("alice").json.value("code", -1), 0);
    expectFailure(login("alice"), 5, "尝试次数过多，请稍后再试");
    expectFailure(registerUser("bob", "bob@example.com", ""), 5, "尝试次数过多，请稍后再试");
    EXPECT_EQ(m_backend->storage().countUsers(), 1);
    m_service->advance(60);
    EXPECT_EQ(login("alice").json.value("code", -1), 0);
}

TEST_P(AccountServiceTest, CommittedWritesSurviveAServiceRestart)
{
    registerUser("alice", "alice@example.com", "");
    const auto token = signIn();
    m_service->post("/m/api/upload_config", identification({{"langCode", "en"}}), token);
    // The service must be gone before its storage is reopened, and the new one asks m_backend for
    // the storage again afterwards.
    m_service.reset();
    m_backend->reopen();
    m_service = std::make_unique<RunningService>(m_backend->storage());

    // Uses the token from before the restart, so the token record must have survived as well as
    // the configuration.
    const auto downloaded = m_service->post("/m/api/download_config", identification({}), token);
    ASSERT_EQ(downloaded.json.value("code", -1), 0) << downloaded.body;
    EXPECT_EQ(downloaded.json["data"], R"({"langCode":"en"})");
}

TEST_P(AccountServiceTest, ConcurrentClientsAreServedConsistently)
{
    registerUser("alice", "alice@example.com", "");
    const auto token = signIn();
    // More clients than the PostgreSQL pool has connections, each with reads and a write.
    std::vector<std::thread> clients;
    std::atomic<int> good = 0;
    for (int c = 0; c < 8; ++c) {
        // Takes c by value because the loop changes it while threads run; the other captures
        // outlive the threads, which are joined below.
        clients.emplace_back([&, c] {
            for (int i = 0; i < 10; ++i) {
                const auto info = m_service->post("/m/api/user_info", identification({}), token);
                const auto upload = m_service->post("/m/api/upload_config",
                                                    identification({{"client", c}, {"round", i}}), token);
                if (info.json.value("code", -1) == 0 && upload.json.value("code", -1) == 0)
                    ++good;
            }
        });
    }
    for (auto &client : clients)
        client.join();
    // Eight clients with ten rounds each; a round counts only if both its requests succeed.
    EXPECT_EQ(good, 80);
    const auto last = Json::parse(m_backend->storage().loadConfig(1).value_or("{}"));
    // Each client sends its rounds in order, so an upload of round 8 or lower is always followed
    // by another from the same client. Whichever client finishes last, the stored round is 9. A
    // missing configuration reads as -1 and fails.
    EXPECT_EQ(last.value("round", -1), 9) << "one client's last upload is the stored one";
}

// The backend name becomes the test name suffix, so names must be unique and use only characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Backends, AccountServiceTest, ::testing::ValuesIn(TestBackend::names()),
                         [](const auto &info) { return info.param; });

} // namespace
} // namespace server::test
