/*
 * Runs the account handlers against a local scriptable HTTP server and checks what each reply
 * leaves behind in the global user and configuration, the preferences, the credential store, the
 * log and the count of sign-in events. A test scripts the reply first, starts the handler, runs
 * the event loop until a callback, event or log line shows the work is over, and then compares.
 * The fixture holds the server, the log and the event count, while Global, Request and
 * StorageManager are shared by the whole process, so they are set up again for each test. Where
 * nothing should happen, flushRequests gives a stray request time to show itself.
 */
#include "app/account/Account.h"
#include "app/account/Request.h"
#include "app/account/UserRefresh.h"

#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/KeychainCredentialStore.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"
#include "app/i18n/MyLocalizations.h"
#include "tests/app/account/AccountStores.h"
#include "tests/app/account/EventLoopWait.h"
#include "tests/fakes/ScriptableHttpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace
{

// Filled by the callback that waitFor passes to a handler. Calls are counted rather than flagged,
// so a handler that reports twice can be told from one that reports once.
struct Result {
    int calls = 0;
    bool ok = false;
    QString message;
};

// Account handlers against the scriptable server, with the real preferences file (in the test's own
// HOME) and the real credential store under a test service name.
class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_stores.open();

        // The sink and the listener both capture this fixture, so TearDown has to detach them
        // before its members are destroyed.
        LogUtil::setSink([this](const std::string &line) { m_log.push_back(line); });
        // Other kinds of event pass through the same bus and are left out of the count, so a test
        // can expect an exact number of sign-in changes.
        m_subscription = eventBus().listen([this](const Event &event) {
            if (std::holds_alternative<LoginOrLogoutEvent>(event))
                ++m_loginEvents;
        });
        ASSERT_TRUE(m_server.listen());
        Request::instance().setBaseAddress(QUrl(m_server.baseAddress()));
        // Shorter than the five seconds waitUntil allows by default, so a request that runs into
        // this deadline can still report it before the wait gives up, and longer than the 500 ms
        // for which one test holds back a reply.
        Request::instance().setDeadline(2s);
    }

    void TearDown() override
    {
        // Detached before the stores close, because closing runs the event loop again and late
        // work could otherwise log or raise events into the fixture.
        m_subscription.cancel();
        LogUtil::setSink({});
        m_stores.close();
    }

    // Turns the asynchronous read into a plain return value by running the event loop until the
    // callback has filled the optional. If it never does, the expectation fails and a default
    // Outcome is returned, so an empty optional is not dereferenced.
    CredentialStore::Outcome readToken()
    {
        std::optional<CredentialStore::Outcome> outcome;
        StorageManager::instance().credentialStore().read(
            UserStore::kTokenKey, [&outcome](const CredentialStore::Outcome &o) { outcome = o; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(CredentialStore::Outcome{});
    }

    // The marker keeps a missing entry apart from one that holds empty text. It is not JSON, so a
    // test that parses the result must first know that a record is there.
    std::string storedUser() const
    {
        return StorageManager::instance().getString(StorageManager::kUserKey).value_or("<absent>");
    }

    // Starts a handler and runs the event loop until it reports. The result is shared with the
    // callback, so a call that comes late or a second time still writes to a living object, even
    // after this method has returned.
    std::shared_ptr<Result> waitFor(const std::function<void(Account::Done)> &call)
    {
        auto result = std::make_shared<Result>();
        call([result](bool ok, const QString &message) {
            ++result->calls;
            result->ok = ok;
            result->message = message;
        });
        EXPECT_TRUE(waitUntil([&] { return result->calls > 0; }));
        // The wait ends at the first call; these extra rounds let a second one arrive, so that a
        // check for exactly one call means something.
        drainEvents();
        return result;
    }

    // Searches everything logged since SetUp, since the list is not cleared within a test. Use a
    // text that no earlier step of the same test can have logged.
    bool logMentions(const std::string &text) const
    {
        for (const std::string &line : m_log) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // Sends a request of its own and waits for it: whatever was sent before has reached the server.
    void flushRequests()
    {
        m_server.setReply("/sentinel", {200, R"({"code":0})"});
        bool done = false;
        // Both callbacks end the wait, because only the completed exchange matters here, not its
        // outcome.
        Request::instance().post(
            "/sentinel", json::object(), [&done](const auto &) { done = true; },
            [&done](const auto &) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        drainEvents();
    }

    // Members are destroyed in reverse order, so the stores, declared first, outlive the server,
    // the log and the subscription.
    AccountStores m_stores;
    ScriptableHttpServer m_server;
    std::vector<std::string> m_log;
    Subscription m_subscription;
    int m_loginEvents = 0;
};

// Follows one sign-in to each place where it leaves a trace. The token belongs in memory and in
// the credential store, and must appear neither in the stored user record nor in the log.
TEST_F(AccountTest, LoginSignsInAndKeepsTheTokenOutOfThePreferences)
{
    m_server.setReply(Account::kLoginPath,
                      {200, R"({"code":0,"data":{"id":7,"user_name":"li","email":"li@example.com",
                                "token":"tok-4711","control":1}})"});

    const auto result =
        waitFor([](Account::Done done) { Account::login("li", "pw-secret-1", std::move(done)); });

    ASSERT_TRUE(result->ok) << result->message.toStdString();
    EXPECT_EQ(m_loginEvents, 1);
    ASSERT_TRUE(Global::instance().user.has_value());
    EXPECT_EQ(Global::instance().user->userName, "li");
    EXPECT_EQ(Global::instance().user->token, "tok-4711");
    EXPECT_EQ(Global::instance().user->control, 1);

    // The record may be written after the handler has reported, so the test polls for it; parsing
    // the marker for a missing entry would throw.
    ASSERT_TRUE(waitUntil([&] { return storedUser() != "<absent>"; }));
    const json stored = json::parse(storedUser());
    EXPECT_FALSE(stored.contains("token"));
    EXPECT_EQ(stored["user_name"], "li");
    EXPECT_EQ(stored["control"], 1);
    const CredentialStore::Outcome token = readToken();
    EXPECT_EQ(token.status, CredentialStore::Status::Ok) << token.error;
    EXPECT_EQ(token.secret, "tok-4711");

    const json body = json::parse(m_server.receivedFor(Account::kLoginPath).at(0).body.toStdString());
    EXPECT_EQ(body["username"], "li");
    EXPECT_EQ(body["password"], "pw-secret-1");
    // Runs last, so the lines logged while the token was stored and read back are searched as
    // well.
    for (const std::string &line : m_log) {
        EXPECT_EQ(line.find("pw-secret-1"), std::string::npos) << line;
        EXPECT_EQ(line.find("tok-4711"), std::string::npos) << line;
    }
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. The reply goes out with HTTP status 200, which leaves
// the body as the only ground for refusing it.
struct RejectedLogin {
    const char *name;
    const char *reply;
    const char *message; // the failure text
    const char *logged;  // what the log adds about an unusable reply ("" for none)
};

class RejectedLoginTest : public AccountTest, public ::testing::WithParamInterface<RejectedLogin>
{
};

TEST_P(RejectedLoginTest, NothingChangesAndTheFailureSaysWhy)
{
    m_server.setReply(Account::kLoginPath, {200, GetParam().reply});

    const auto result = waitFor([](Account::Done done) { Account::login("li", "pw", std::move(done)); });

    EXPECT_EQ(result->calls, 1);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->message, QString::fromUtf8(GetParam().message));
    // An empty text is found in any line, so searching for it would only ask whether something was
    // logged at all; rows without a log text skip the check.
    if (*GetParam().logged) {
        EXPECT_TRUE(logMentions(GetParam().logged));
    }
    EXPECT_FALSE(Global::instance().user.has_value());
    EXPECT_EQ(m_loginEvents, 0);
    EXPECT_EQ(storedUser(), "<absent>");
}

// Shown when the envelope is good, with code 0, but the account record in it cannot be used. The
// row whose body is no envelope expects a different sentence.
constexpr const char *kUnusableSignIn = "账号服务的登录回复无法使用";

// The user and the log are told different things. For {"id":"seven","token":"t"} the user sees the
// general sentence, while the log has to mention the field id. Only the refusal with code 1 passes
// the service's own msg on to the user.
INSTANTIATE_TEST_SUITE_P(
    Replies, RejectedLoginTest,
    ::testing::Values(
        RejectedLogin{"ServiceMessage", R"({"code":1,"msg":"用户名或密码错误"})", "用户名或密码错误", ""},
        RejectedLogin{"NoData", R"({"code":0})", kUnusableSignIn, "no account data"},
        RejectedLogin{"NullData", R"({"code":0,"data":null})", kUnusableSignIn, "no account data"},
        RejectedLogin{"DataNotAnObject", R"({"code":0,"data":"li"})", kUnusableSignIn, "no account data"},
        RejectedLogin{"FieldOfWrongType", R"({"code":0,"data":{"id":"seven","token":"t"}})", kUnusableSignIn,
                      "id"},
        RejectedLogin{"NoToken", R"({"code":0,"data":{"id":7,"user_name":"li"}})", kUnusableSignIn,
                      "no token"},
        RejectedLogin{"NotAnEnvelope", "null", "账号服务的回复无法识别", "JSON null"}),
    [](const ::testing::TestParamInfo<RejectedLogin> &info) { return std::string(info.param.name); });

// The texts the application itself gives for unusable replies are shown in the chosen language.
TEST_F(AccountTest, UnusableRepliesAreReportedInTheChosenLanguage)
{
    const struct {
        const char *langCode;
        const char *signIn;
        const char *download;
    } cases[] = {
        {"zh", "账号服务的登录回复无法使用", "下载的配置无法使用"},
        {"en", "The account service sent an unusable sign-in reply", "The downloaded configuration is not usable"},
    };
    // Both replies carry code 0 and no message, so the texts compared below must come from the
    // application. The login fails for lack of data, the download because langCode=en is not JSON.
    m_server.setReply(Account::kLoginPath, {200, R"({"code":0})"});
    m_server.setReply(Account::kDownloadConfigPath, {200, R"({"code":0,"data":"langCode=en"})"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.langCode);
        // Setting the code is enough to switch the language; the string tables are not loaded
        // again between the rounds.
        Global::instance().config.langCode = c.langCode;
        EXPECT_EQ(waitFor([](Account::Done done) { Account::login("li", "pw", std::move(done)); })->message,
                  QString::fromUtf8(c.signIn));
        EXPECT_EQ(waitFor([](Account::Done done) { Account::downloadConfig(std::move(done)); })->message,
                  QString::fromUtf8(c.download));
    }
}

TEST_F(AccountTest, LoadUserWithoutStoredAccountSendsNothing)
{
    bool restored = false;
    loadUser([&restored] { restored = true; });
    ASSERT_TRUE(waitUntil([&] { return restored; }));
    // Without this, the empty list below could just mean that a request was still on its way.
    flushRequests();

    EXPECT_TRUE(m_server.receivedFor(Account::kUserInfoPath).empty());
    EXPECT_FALSE(Global::instance().user.has_value());
    EXPECT_EQ(m_loginEvents, 0);
}

TEST_F(AccountTest, LoadUserRestoresTheStoredAccountAndRefreshesIt)
{
    // The record and the token are stored apart, as a sign-in leaves them. Control is 0 here and 1
    // in the reply, which shows later whether a value came from the store or from the refresh.
    StorageManager::instance().setString(StorageManager::kUserKey,
                                         R"({"id":7,"user_name":"li","control":0})");
    AccountStores::storeToken("tok-1");
    // The reply has no token field, so a refresh that replaced the whole record would lose tok-1.
    m_server.setReply(Account::kUserInfoPath,
                      {200, R"({"code":0,"data":{"id":7,"user_name":"li","control":1}})"});

    bool restored = false;
    loadUser([&restored] { restored = true; });
    ASSERT_TRUE(waitUntil([&] { return restored; }));
    ASSERT_TRUE(Global::instance().user.has_value());
    EXPECT_EQ(Global::instance().user->token, "tok-1");

    // The restore callback does not wait for the refresh to finish; the event does mark that
    // point, so the requests are counted only after it.
    ASSERT_TRUE(waitUntil([&] { return m_loginEvents == 1; }));
    const auto sent = m_server.receivedFor(Account::kUserInfoPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().header("token"), "tok-1");
    // The refreshed record grants the advanced settings; the token the service accepted stays.
    EXPECT_EQ(Global::instance().user->control, 1);
    EXPECT_EQ(Global::instance().user->token, "tok-1");
    ASSERT_TRUE(waitUntil([&] { return json::parse(storedUser()).value("control", 0) == 1; }));
    EXPECT_FALSE(json::parse(storedUser()).contains("token"));
    EXPECT_EQ(readToken().secret, "tok-1");
}

TEST_F(AccountTest, LoadUserWithTheServiceDownKeepsTheStoredAccount)
{
    const std::string stored = R"({"id":7,"user_name":"li","control":1})";
    StorageManager::instance().setString(StorageManager::kUserKey, stored);
    AccountStores::storeToken("tok-1");
    m_server.close();

    loadUser();
    // A failed refresh raises no event, so the log line is what tells the test that the attempt is
    // over.
    ASSERT_TRUE(waitUntil([&] { return logMentions("user refresh failed"); }));
    drainEvents();

    ASSERT_TRUE(Global::instance().user.has_value());
    EXPECT_EQ(Global::instance().user->userName, "li");
    EXPECT_EQ(Global::instance().user->token, "tok-1");
    EXPECT_EQ(m_loginEvents, 0);
    // Compares the raw text, so even rewriting the same record with other spacing or key order
    // would fail.
    EXPECT_EQ(storedUser(), stored);
}

TEST_F(AccountTest, RefreshAnsweredAfterSignOutDoesNotSignBackIn)
{
    User user;
    user.userName = "li";
    user.token = "tok-1";
    Global::instance().user = user;
    // The reply is held back for 500 ms, so that the sign-out below falls between the arrival of
    // the request and its answer.
    m_server.setReply(Account::kUserInfoPath, {200, R"({"code":0,"data":{"id":7,"user_name":"li"}})", 500ms});
    bool done = false;
    Util::loadUserInfo([&done] { done = true; });
    // The user is removed only once the request has reached the server; without a token
    // beforehand, no request would be sent at all.
    ASSERT_TRUE(waitUntil([&] { return !m_server.received().empty(); }));
    Global::instance().user.reset();

    ASSERT_TRUE(waitUntil([&] { return logMentions("user refresh reply dropped"); }));
    EXPECT_FALSE(done);
    EXPECT_FALSE(Global::instance().user.has_value());
    EXPECT_EQ(m_loginEvents, 0);
}

TEST_F(AccountTest, LoadUserInfoNeedsATokenAndCallsBackAfterTheEvent)
{
    m_server.setReply(Account::kUserInfoPath,
                      {200, R"({"code":0,"data":{"id":7,"user_name":"li","control":1}})"});
    bool calledWithoutToken = false;
    // A user with an empty token counts as not signed in: neither a request nor the callback may
    // follow.
    Global::instance().user = User{};
    Util::loadUserInfo([&calledWithoutToken] { calledWithoutToken = true; });
    flushRequests();
    EXPECT_TRUE(m_server.receivedFor(Account::kUserInfoPath).empty());
    EXPECT_FALSE(calledWithoutToken);

    Global::instance().user->token = "tok-2";
    // Starts at -1 for "not called yet". A callback that ran before the event would record 0, and
    // the expected order records 1.
    int eventsSeenByOnDone = -1;
    Util::loadUserInfo([&] { eventsSeenByOnDone = m_loginEvents; });
    ASSERT_TRUE(waitUntil([&] { return eventsSeenByOnDone >= 0; }));
    EXPECT_EQ(eventsSeenByOnDone, 1);
    EXPECT_EQ(Global::instance().user->control, 1);
}

TEST_F(AccountTest, UploadSendsTheConfigurationInItsStoredForm)
{
    Global::instance().config.langCode = "en";
    Global::instance().config.minRssi = -70;
    Global::instance().serialNumber = "1734230000000";
    m_server.setReply(Account::kUploadConfigPath, {200, R"({"code":0})"});

    const auto result = waitFor([](Account::Done done) { Account::uploadConfig(std::move(done)); });

    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->message, "Upload complete");
    const json body = json::parse(m_server.receivedFor(Account::kUploadConfigPath).at(0).body.toStdString());
    json expected = Global::instance().config.toJson();
    // The values of these five keys are copied from the body itself, so the comparison covers
    // their presence and place, and at() throws if one is missing. Only the serial number's value
    // is checked separately.
    for (const char *key : {"version", "build", "dev_version", "serial_number", "platform"})
        expected[key] = body.at(key);
    EXPECT_EQ(body, expected); // same keys, same order, identification added at the end
    EXPECT_EQ(body["serial_number"], "1734230000000");
}

TEST_F(AccountTest, DownloadSwitchesTheLanguageWithoutStoringTheConfiguration)
{
    Config downloaded;
    downloaded.langCode = "en";
    downloaded.schemeIndex = 2;
    // The configuration travels as JSON text inside a string, not as a nested object, so its
    // quotes are escaped when the reply is dumped.
    const json reply = {{"code", 0}, {"data", downloaded.toJsonText()}};
    m_server.setReply(Account::kDownloadConfigPath, {200, QByteArray::fromStdString(reply.dump())});
    EXPECT_EQ(i18n::tr("同步成功"), "同步成功");

    const auto result = waitFor([](Account::Done done) { Account::downloadConfig(std::move(done)); });

    EXPECT_TRUE(result->ok);
    // Already in English although the test began in Chinese: the downloaded configuration must be
    // in force before the message is looked up.
    EXPECT_EQ(result->message, "Sync complete");
    EXPECT_EQ(i18n::tr("上传成功"), "Upload complete");
    EXPECT_EQ(Global::instance().config.schemeIndex, 2);
    EXPECT_FALSE(StorageManager::instance().getString(StorageManager::kConfigKey).has_value());
}

TEST_F(AccountTest, DownloadKeepsThisComputersUnitAndModeAndRefusesOutOfRangeFields)
{
    // A reference to the global configuration, not a copy. The values set here all differ from the
    // downloaded ones, so each check shows which side won: waterScheme goes from 1 to 2, while
    // fanScheme stays 0 because -1 is refused.
    Config &current = Global::instance().config;
    current.blueAutoConnectName = "ZelvoraSim-3";
    current.lastMode = 4;
    current.autoModeRestart = true;
    current.minRssi = -80;
    current.schemeIndex = 1;
    current.waterScheme = 1;
    current.fanScheme = 0;
    current.modeIndex = 0;
    Config downloaded;
    downloaded.blueAutoConnectName = "OtherDesk-Unit";
    downloaded.lastMode = 3;
    downloaded.autoModeRestart = false;
    downloaded.minRssi = 0;    // in range: the strictest minimum is the user's to choose
    downloaded.schemeIndex = 3; // outside the three rows
    downloaded.waterScheme = 2;
    downloaded.fanScheme = -1;
    downloaded.modeIndex = 1;
    downloaded.expertModeDifference = 9;
    const json reply = {{"code", 0}, {"data", downloaded.toJsonText()}};
    m_server.setReply(Account::kDownloadConfigPath, {200, QByteArray::fromStdString(reply.dump())});

    const auto result = waitFor([](Account::Done done) { Account::downloadConfig(std::move(done)); });

    ASSERT_TRUE(result->ok);
    // Refused fields do not fail the download; they are named on a second line. The unit name and
    // the mode fields also keep their local values but are not mentioned there.
    EXPECT_EQ(result->message, QStringLiteral("同步成功\n超出范围未采用，保留本机的值：schemeIndex, fanScheme"));
    const Config &now = Global::instance().config;
    EXPECT_EQ(now.blueAutoConnectName, "ZelvoraSim-3");
    EXPECT_EQ(now.lastMode, 4);
    EXPECT_TRUE(now.autoModeRestart);
    EXPECT_EQ(now.schemeIndex, 1);
    EXPECT_EQ(now.fanScheme, 0);
    // The rest is the download's.
    EXPECT_EQ(now.minRssi, 0);
    EXPECT_EQ(now.waterScheme, 2);
    EXPECT_EQ(now.modeIndex, 1);
    EXPECT_EQ(now.expertModeDifference, 9);
}

struct RejectedDownload {
    const char *name;
    const char *reply;
};

class RejectedDownloadTest : public AccountTest, public ::testing::WithParamInterface<RejectedDownload>
{
};

TEST_P(RejectedDownloadTest, KeepsTheConfigurationAndFails)
{
    // Set to 1 so that a configuration replaced by a fresh one could be noticed. The language is
    // not set, as zh is what a test starts with.
    Global::instance().config.schemeIndex = 1;
    m_server.setReply(Account::kDownloadConfigPath, {200, GetParam().reply});

    const auto result = waitFor([](Account::Done done) { Account::downloadConfig(std::move(done)); });

    EXPECT_FALSE(result->ok);
    EXPECT_FALSE(result->message.isEmpty());
    EXPECT_EQ(Global::instance().config.schemeIndex, 1);
    EXPECT_EQ(Global::instance().config.langCode, "zh");
}

// Each row fails at a different step: no data, data that is not text, text that is not JSON, JSON
// such as {"langCode":5} with a field of the wrong type, and a refusal by the service.
INSTANTIATE_TEST_SUITE_P(
    Replies, RejectedDownloadTest,
    ::testing::Values(RejectedDownload{"NoData", R"({"code":0})"},
                      RejectedDownload{"ObjectInsteadOfText", R"({"code":0,"data":{"langCode":"en"}})"},
                      RejectedDownload{"TextNotJson", R"({"code":0,"data":"langCode=en"})"},
                      RejectedDownload{"WrongFieldType", R"({"code":0,"data":"{\"langCode\":5}"})"},
                      RejectedDownload{"ServiceMessage", R"({"code":3,"msg":"没有配置"})"}),
    [](const ::testing::TestParamInfo<RejectedDownload> &info) { return std::string(info.param.name); });

TEST_F(AccountTest, SwiperImagesArriveInOrderAndBadRepliesAreIgnored)
{
    std::vector<QStringList> delivered;
    const auto load = [&] {
        // The handler's callback is silent on a bad reply, so the arrival of the request is the
        // sign to go on. The count is taken anew each time, because earlier loads and their
        // sentinel requests stay in the list.
        const std::size_t before = m_server.received().size();
        Account::loadSwiperImages([&delivered](const QStringList &images) { delivered.push_back(images); });
        ASSERT_TRUE(waitUntil([&] { return m_server.received().size() > before; }));
        flushRequests();
    };

    m_server.setReply(Account::kSwiperImagesPath,
                      {200, R"({"code":0,"data":["http://a/1.png","http://a/2.png"]})"});
    load();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered.back(), QStringList({"http://a/1.png", "http://a/2.png"}));

    for (const char *bad :
         {R"({"code":0,"data":"x"})", R"({"code":0,"data":["a",1]})", R"({"code":1,"msg":"no"})"}) {
        m_server.setReply(Account::kSwiperImagesPath, {200, bad});
        load();
    }
    // Still the one delivery from the good reply. The list ["a",1] is refused as a whole, not
    // shortened to its usable entry.
    EXPECT_EQ(delivered.size(), 1u);
}

} // namespace
