#include "app/Startup.h"

#include <QTimer>

#include "app/i18n/MyLocalizations.h"
#include "tests/app/core/CoreTestSupport.h"

namespace
{

using coretest::spinUntil;

// Plug-in queries that answer later on the event loop, as the channel does, and record the order of calls.
struct FakePlugin {
    std::vector<std::string> calls;
    std::optional<std::string> platform = std::string("Debian GNU/Linux 12");
    std::vector<std::string> logged;
    bool uiStarted = false;

    StartupHooks::TextQuery answer(const char *name, std::function<std::optional<std::string>()> value)
    {
        return [this, name, value](StartupHooks::TextReply reply) {
            calls.push_back(name);
            QTimer::singleShot(0, [reply, value]() { reply(value()); });
        };
    }

    StartupHooks hooks()
    {
        StartupHooks h;
        h.loadUser = [this](StartupHooks::Done done) {
            calls.push_back("loadUser");
            UserStore::restore(std::move(done));
        };
        h.getPlatformVersion = answer("getPlatformVersion", [this] { return platform; });
        h.getVersion = answer("getVersion", [] { return std::optional<std::string>("0.1.0"); });
        h.getBuildVersion = answer("getBuildVersion", [] {
            // The build query reads the platform text stored by the step before it.
            return std::optional<std::string>(Global::instance().platform.find("macOS") == std::string::npos
                                                  ? "2110121025"
                                                  : "from plug-in");
        });
        h.logPrint = [this](const std::string &line) { logged.push_back(line); };
        h.startUi = [this] {
            calls.push_back("startUi");
            uiStarted = true;
        };
        return h;
    }
};

class Startup : public coretest::StoreFixture
{
protected:
    void TearDown() override
    {
        MyLocalizations::resetForTests();
        StoreFixture::TearDown();
    }

    // Start-up opens the stores itself, as in a real run.
    StartupOutcome run(StartupHooks hooks)
    {
        resetSingletons();
        MyLocalizations::resetForTests();
        StorageManager::instance().setCredentialStore(
            std::make_unique<KeychainCredentialStore>(QString::fromLatin1(coretest::kTestService)));
        std::optional<StartupOutcome> outcome;
        runStartup(std::move(hooks), [&](const StartupOutcome &o) { outcome = o; });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(StartupOutcome{});
    }
};

TEST_F(Startup, RunsEveryStepInOrderAndStartsTheInterface)
{
    Config stored;
    stored.langCode = "en";
    stored.blueAutoConnectName = "Kestra-01";
    StorageManager::instance().setString("KConfig", stored.toJsonText());

    FakePlugin plugin;
    const auto outcome = run(plugin.hooks());

    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(plugin.calls, (std::vector<std::string>{"loadUser", "getPlatformVersion", "getVersion",
                                                      "getBuildVersion", "startUi"}));
    const auto &global = Global::instance();
    EXPECT_EQ(global.config.blueAutoConnectName, "Kestra-01");
    EXPECT_EQ(global.platform, "Debian GNU/Linux 12");
    EXPECT_EQ(global.softVersion, "0.1.0");
    EXPECT_EQ(global.softBuildVersion, "2110121025");
    EXPECT_EQ(global.serialNumber.size(), 13u);
    EXPECT_EQ(plugin.logged, std::vector<std::string>{"serialNumber " + global.serialNumber +
                                                      " platform Debian GNU/Linux 12"});
    // Localization was loaded before the configuration chose English.
    EXPECT_EQ(i18n::tr("退出"), "Sign out");
}

TEST_F(Startup, FailedPluginQueryEndsTheSequenceWithoutInterface)
{
    FakePlugin plugin;
    plugin.platform.reset();
    const auto outcome = run(plugin.hooks());

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failedStep, 6);
    EXPECT_FALSE(plugin.uiStarted);
    EXPECT_TRUE(Global::instance().serialNumber.empty());
    EXPECT_FALSE(Global::instance().softVersion);
    EXPECT_TRUE(plugin.logged.empty());
}

TEST_F(Startup, UnusableStoredTextsDoNotStopIt)
{
    StorageManager::instance().setString("KConfig", R"({"langCode":["en"]})");
    StorageManager::instance().setString("KUser", "{\"id\":");
    StartupHooks hooks; // only the parts of this library: stored account restore, console log line
    bool uiStarted = false;
    hooks.startUi = [&] { uiStarted = true; };

    const auto outcome = run(std::move(hooks));

    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(uiStarted);
    EXPECT_EQ(Global::instance().config.toJsonText(), Config().toJsonText());
    EXPECT_FALSE(Global::instance().user);
    EXPECT_EQ(m_log.size(), 3u); // KConfig ignored, KUser ignored, the serial-number line
    EXPECT_EQ(StorageManager::instance().getString("KConfig"), std::string(R"({"langCode":["en"]})"));
}

} // namespace
