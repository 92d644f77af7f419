// The account steps of start-up: the stored account is restored before the window, its refresh runs on in
// the background, and the service's address comes from the preferences.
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

class StartupAccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_stores.open();
        MyLocalizations::resetForTests(); // start-up loads the tables itself
        LogUtil::setSink([](const std::string &) {});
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

    static StartupHooks::TextQuery answer(std::string text)
    {
        return [text](StartupHooks::TextReply reply) { reply(text); };
    }

    AccountStores m_stores;
    ScriptableHttpServer m_server;
    Subscription m_subscription;
    int m_loginEvents = 0;
};

TEST_F(StartupAccountTest, StoredAccountIsRestoredAndRefreshedWithoutHoldingUpTheWindow)
{
    StorageManager::instance().setString(StorageManager::kUserKey,
                                         R"({"id":7,"user_name":"li","control":0})");
    AccountStores::storeToken("tok-1");
    m_server.setReply("/m/api/user_info",
                      {200, R"({"code":0,"data":{"id":7,"user_name":"li","control":1}})", 300ms});

    StartupHooks hooks;
    hooks.loadUser = loadUser;
    hooks.getPlatformVersion = answer("macOS 14.1");
    hooks.getVersion = answer("1.4.2");
    hooks.getBuildVersion = answer("2110121025");
    hooks.logPrint = [](const std::string &) {};
    std::optional<User> userAtWindow;
    int eventsAtWindow = -1;
    hooks.startUi = [&] {
        userAtWindow = Global::instance().user;
        eventsAtWindow = m_loginEvents;
    };
    std::optional<StartupOutcome> outcome;
    runStartup(hooks, [&outcome](const StartupOutcome &o) { outcome = o; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok) << outcome->error;

    ASSERT_TRUE(userAtWindow.has_value());
    EXPECT_EQ(userAtWindow->token, "tok-1");
    EXPECT_EQ(eventsAtWindow, 0);

    ASSERT_TRUE(waitUntil([&] { return m_loginEvents == 1; }));
    EXPECT_EQ(Global::instance().user->control, 1);
    const auto sent = m_server.receivedFor("/m/api/user_info");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().header("token"), "tok-1");
    // The refresh leaves before the plug-in has been asked for the identification texts.
    const json body = json::parse(sent.front().body.toStdString());
    EXPECT_EQ(body["platform"], "");
    EXPECT_EQ(body["version"], "");
    EXPECT_EQ(body["build"], "");
    EXPECT_EQ(body["serial_number"], "");
}

TEST_F(StartupAccountTest, BaseAddressComesFromThePreferences)
{
    EXPECT_EQ(AccountSettings::baseAddress(), QUrl("http://127.0.0.1:8080"));
    StorageManager::instance().setString(AccountSettings::kBaseAddressKey, "https://accounts.example.com");
    EXPECT_EQ(AccountSettings::baseAddress(), QUrl("https://accounts.example.com"));
}

} // namespace
