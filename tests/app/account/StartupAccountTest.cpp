// The account steps of start-up: the stored account is restored when the credential store answers, without
// holding up the window, its refresh runs on in the background, and the service's address comes from the
// preferences.
#include "app/Startup.h"

#include "app/account/AccountSettings.h"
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

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace
{

// Start-up uses the shared Request, so the fixture points that instance at its own server instead
// of making a client. Login events are counted to show when the window would be told of a change.
class StartupAccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_stores.open();
        MyLocalizations::resetForTests(); // start-up loads the tables itself
        LogUtil::setSink([](const std::string &) {});
        // The listener writes to a member of the fixture, so TearDown cancels it before anything
        // else is taken down.
        m_subscription = eventBus().listen([this](const Event &event) {
            if (std::holds_alternative<LoginOrLogoutEvent>(event))
                ++m_loginEvents;
        });
        ASSERT_TRUE(m_server.listen());
        Request::instance().setBaseAddress(QUrl(m_server.baseAddress()));
        Request::instance().setDeadline(2s);
    }

    void TearDown() override
    {
        m_subscription.cancel();
        LogUtil::setSink({});
        m_stores.close();
    }

    // Builds a start-up query that replies at once, before the query returns. The text is copied
    // into the lambda, so the hook can be called after the argument is gone.
    static StartupHooks::TextQuery answer(std::string text)
    {
        return [text](StartupHooks::TextReply reply) { reply(text); };
    }

    AccountStores m_stores;
    ScriptableHttpServer m_server;
    Subscription m_subscription;
    int m_loginEvents = 0;
};

// A credential store that answers only when the test lets it, as a locked keyring waiting for the user does.
class DeferredStore : public CredentialStore
{
public:
    // Keeps the callback without running it, so the reader stays unanswered until answer() is
    // called.
    void read(const std::string &, Callback onDone) override { m_pending.push_back(std::move(onDone)); }
    // Writing and removing succeed at once; reading is the one operation whose delay is under
    // test.
    void write(const std::string &, const std::string &, Callback onDone) override
    {
        onDone({Status::Ok, {}, {}});
    }
    void remove(const std::string &, Callback onDone) override { onDone({Status::Ok, {}, {}}); }

    bool waiting() const { return !m_pending.empty(); }
    void answer(const std::string &token)
    {
        // The list is moved out before the loop, so a callback that starts another read appends to
        // m_pending and not to the vector being walked, whose iterators that could invalidate.
        auto pending = std::move(m_pending);
        for (auto &onDone : pending)
            onDone({Status::Ok, token, {}});
    }

private:
    std::vector<Callback> m_pending;
};

// Follows start-up through three states: window up with no account, account present once the store
// answers, and account updated once the service replies. The event count goes 0, 1, 2 along with
// them.
TEST_F(StartupAccountTest, TheWindowDoesNotWaitForTheCredentialStoreAndHearsOfTheAccountLater)
{
    // The stored record has control 0 and no token. The service's reply has control 1, so a 1 in
    // Global later proves that the refresh was applied.
    StorageManager::instance().setString(StorageManager::kUserKey,
                                         R"({"id":7,"user_name":"li","control":0})");
    auto store = std::make_unique<DeferredStore>();
    // Taken before the store is handed over, since the unique_ptr is empty afterwards. The pointer
    // holds as long as StorageManager keeps this store.
    DeferredStore *deferred = store.get();
    StorageManager::instance().setCredentialStore(std::move(store));
    m_server.setReply("/m/api/user_info",
                      {200, R"({"code":0,"data":{"id":7,"user_name":"li","control":1}})", 300ms});

    StartupHooks hooks;
    hooks.loadUser = loadUser;
    hooks.getPlatformVersion = answer("macOS 14.1");
    hooks.getVersion = answer("1.4.2");
    hooks.getBuildVersion = answer("2110121025");
    hooks.logPrint = [](const std::string &) {};
    bool windowUp = false;
    hooks.startUi = [&] { windowUp = true; };
    std::optional<StartupOutcome> outcome;
    runStartup(hooks, [&outcome](const StartupOutcome &o) { outcome = o; });
    // Start-up must report its outcome while the read is still pending; if it waited for the
    // store, this would time out.
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok) << outcome->error;
    EXPECT_TRUE(windowUp);
    EXPECT_TRUE(deferred->waiting()) << "the store has not answered yet";
    EXPECT_FALSE(Global::instance().user.has_value()) << "not signed in without the token";
    EXPECT_EQ(m_loginEvents, 0);
    EXPECT_TRUE(m_server.receivedFor("/m/api/user_info").empty());

    // The store answers: the account is there and the window is told; then the refresh brings the right.
    deferred->answer("tok-1");
    // answer() runs the parked callback directly, so the account and the first event must be there
    // without another turn of the loop.
    ASSERT_TRUE(Global::instance().user.has_value());
    EXPECT_EQ(Global::instance().user->token, "tok-1");
    EXPECT_EQ(m_loginEvents, 1);
    // The second event comes with the refresh, which needs the loop to run because the reply
    // travels over HTTP.
    ASSERT_TRUE(waitUntil([&] { return m_loginEvents == 2; }));
    EXPECT_EQ(Global::instance().user->control, 1);
    const auto sent = m_server.receivedFor("/m/api/user_info");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().header("token"), "tok-1");
    // By then the plug-in had been asked for the identification texts.
    const json body = json::parse(sent.front().body.toStdString());
    EXPECT_EQ(body["platform"], "macOS 14.1");
    EXPECT_EQ(body["version"], "1.4.2");
}

// The preferences hold a user but no token was put in the credential store. The query hooks are
// left unset as well, and start-up must still end well.
TEST_F(StartupAccountTest, AStoredAccountWhoseTokenIsGoneStartsSignedOut)
{
    StorageManager::instance().setString(StorageManager::kUserKey, R"({"id":7,"user_name":"li"})");
    StartupHooks hooks;
    hooks.loadUser = loadUser;
    bool windowUp = false;
    hooks.startUi = [&] { windowUp = true; };
    std::optional<StartupOutcome> outcome;
    runStartup(hooks, [&outcome](const StartupOutcome &o) { outcome = o; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok) << outcome->error;
    // The leftover record is cleared so that the next start does not find it again. That may
    // happen after start-up has reported its outcome, hence the wait.
    ASSERT_TRUE(waitUntil([] { return StorageManager::instance().getString(StorageManager::kUserKey) == ""; }));
    EXPECT_FALSE(Global::instance().user.has_value());
    EXPECT_EQ(m_loginEvents, 0);
    // Lets a request sent by mistake arrive before the check that there was none.
    drainEvents();
    EXPECT_TRUE(m_server.receivedFor("/m/api/user_info").empty()) << "nothing is asked without a token";
}

// Asking twice around the change shows that the address is read from the preferences at each call,
// with a local default while nothing is stored.
TEST_F(StartupAccountTest, BaseAddressComesFromThePreferences)
{
    EXPECT_EQ(AccountSettings::baseAddress(), QUrl("http://127.0.0.1:8080"));
    StorageManager::instance().setString(AccountSettings::kBaseAddressKey, "https://accounts.example.com");
    EXPECT_EQ(AccountSettings::baseAddress(), QUrl("https://accounts.example.com"));
}

} // namespace
