/*
 * Runs the start-up sequence against a fake plug-in and checks the order of its steps, what it
 * leaves in Global and Const, and where it stops. A test first puts texts into the store or breaks
 * a precondition, then calls run(), which drops the singletons, starts again from what was saved
 * and spins the event loop until an outcome arrives. The hooks the test hands in record each call
 * and answer through the event loop, so a step that does not wait for its reply shows up as a
 * wrong order or value.
 */
#include "app/Startup.h"

#include <QFile>
#include <QTimer>

#include "app/core/EventBus.h"
#include "app/i18n/MyLocalizations.h"
#include "app/protocol/Const.h"
#include "tests/app/core/CoreTestSupport.h"

// The string tables are compiled-in resources; a test takes them away to see start-up fail at that step.
void unloadLanguageFiles()
{
    // Qt's resource macros declare a function at the place of use and cannot be used inside a
    // namespace, so this pair stays outside the anonymous one below.
    Q_CLEANUP_RESOURCE(zelvora_lang);
}

void reloadLanguageFiles()
{
    Q_INIT_RESOURCE(zelvora_lang);
}

namespace
{

using coretest::spinUntil;

// Plug-in queries that answer later on the event loop, as the channel does, and record the order of calls.
struct FakePlugin {
    std::vector<std::string> calls;
    // Reset to nullopt, the platform query answers with nothing, which ends start-up at that step.
    std::optional<std::string> platform = std::string("Debian GNU/Linux 12");
    std::vector<std::string> logged;
    bool uiStarted = false;

    // The name is recorded when the query is made, but value() runs only when the timer fires.
    // That delay lets an answer depend on state stored by earlier steps. The lambdas keep the name
    // pointer and this, so pass a string literal and keep the FakePlugin alive and in place until
    // the run has ended.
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
        // With the default platform text "Debian GNU/Linux 12" no "macOS" is found and the answer
        // is "2110121025". Asking for the build before the platform is stored would defeat the
        // check.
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
        // Nothing a test set in memory is meant to survive this: stored texts have to come back
        // from the files. The credential store is set after the reset and before the start, so
        // that the restore of the account finds the test's own keychain service.
        resetSingletons();
        MyLocalizations::resetForTests();
        StorageManager::instance().setCredentialStore(
            std::make_unique<KeychainCredentialStore>(coretest::testService()));
        std::optional<StartupOutcome> outcome;
        runStartup(std::move(hooks), [&](const StartupOutcome &o) { outcome = o; });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        // If no outcome came, the expectation above has already failed; the default value only
        // lets the caller go on without reading an empty optional.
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
    // Comparing the whole list also catches a query made twice or a step left out, not just a
    // wrong order.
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

TEST_F(Startup, InstallsEverySavedCustomRowBeforeTheInterfaceStarts)
{
    // Ten consecutive values from first: row(31) holds 31 to 40. The five rows share no value, so
    // one installed in another's place cannot pass for it.
    auto row = [](int first) {
        std::vector<int> values(10);
        for (int i = 0; i < 10; ++i)
            values[static_cast<std::size_t>(i)] = first + i;
        return std::make_shared<std::vector<int>>(values);
    };
    Config stored;
    stored.diffCtl = row(1);
    stored.temperCtl = row(11);
    stored.powerCtl = row(21);
    stored.waterPowerCtl = row(31);
    stored.fanPowerCtl = row(41);
    StorageManager::instance().setString("KConfig", stored.toJsonText());

    FakePlugin plugin;
    Const &tables = Const::shared();
    const Config *configAtUi = nullptr;
    std::vector<SchemeRow> rowsAtUi;
    StartupHooks hooks = plugin.hooks();
    // This replaces the plug-in's own startUi, so the tables are captured at the moment the
    // interface would start. Reading them after run() would also accept rows installed too late.
    // Index 2 is the custom row in each table.
    hooks.startUi = [&] {
        configAtUi = &Global::instance().config;
        rowsAtUi = {tables.tempDiffModeTempers[2], tables.tempModeTempers[2], tables.powerModeTempers[2],
                    tables.tempDiffModeWaterPower[2], tables.tempDiffModeFanPower[2]};
    };
    ASSERT_TRUE(run(std::move(hooks)).ok);
    ASSERT_NE(configAtUi, nullptr);
    // The very lists of the Config, not copies: an edit through the table is an edit of the Config.
    const std::vector<SchemeRow> configRows{configAtUi->diffCtl, configAtUi->temperCtl, configAtUi->powerCtl,
                                            configAtUi->waterPowerCtl, configAtUi->fanPowerCtl};
    // The rows are shared pointers, so this compares addresses: equal numbers in a separate list
    // would fail.
    EXPECT_EQ(rowsAtUi, configRows);
    // Two null rows would compare equal above, so one is checked before it is dereferenced.
    ASSERT_TRUE(rowsAtUi[3]);
    EXPECT_EQ(*rowsAtUi[3], *row(31));
}

TEST_F(Startup, FailedPluginQueryEndsTheSequenceWithoutInterface)
{
    FakePlugin plugin;
    // The account load has run by then, but the versions, the serial number and the log line come
    // after this step and must stay unset.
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
    // Two kinds of damage: a valid object with one field of the wrong type, and a text cut off
    // before its JSON is complete. The first loses only that field, the second is dropped whole.
    StorageManager::instance().setString("KConfig", R"({"langCode":["en"],"minRssi":-70})");
    StorageManager::instance().setString("KUser", "{\"id\":");
    StartupHooks hooks; // only the parts of this library: stored account restore, console log line
    bool uiStarted = false;
    hooks.startUi = [&] { uiStarted = true; };

    const auto outcome = run(std::move(hooks));

    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(uiStarted);
    // The field of the wrong kind takes its stored default, the good one stays.
    Config expected = *Config::fromJson(nlohmann::json::object());
    expected.minRssi = -70;
    EXPECT_EQ(Global::instance().config.toJsonText(), expected.toJsonText());
    EXPECT_FALSE(Global::instance().user);
    ASSERT_EQ(m_log.size(), 3u) << "one line per stored text, then the serial-number line";
    EXPECT_NE(m_log[0].find("stored KConfig: fields of the wrong kind take their defaults: langCode"),
              std::string::npos)
        << m_log[0];
    EXPECT_NE(m_log[1].find("stored KUser: not a JSON object"), std::string::npos) << m_log[1];
    // The unusable text is kept unchanged under a backup key, including the part that could not be
    // read.
    EXPECT_EQ(StorageManager::instance().getString("KConfigBackup"),
              std::string(R"({"langCode":["en"],"minRssi":-70})"));
    EXPECT_EQ(StorageManager::instance().getString("KUserBackup"), std::string("{\"id\":"));
}

// A new profile (nothing stored) and a stored text that is no object both start from the defaults as a save
// and a load give them: the mode switches' differences 0/3/7, every other field as in memory.
TEST_F(Startup, WithoutAUsableStoredConfigurationTheDefaultsHaveTheirModeDifferences)
{
    for (const std::optional<std::string> &stored : {std::optional<std::string>(), std::optional<std::string>("[1]")}) {
        SCOPED_TRACE(stored.value_or("nothing stored"));
        // Each pass begins with fresh singletons, and the store has to be opened again before the
        // text can be saved. "[1]" is valid JSON but an array, so it tests the check for an object
        // and not the parser.
        resetSingletons();
        StorageManager::instance().init();
        if (stored) {
            StorageManager::instance().setString("KConfig", *stored);
        }
        StartupHooks hooks;
        hooks.startUi = [] {};
        const auto outcome = run(std::move(hooks));
        ASSERT_TRUE(outcome.ok) << outcome.error;
        const Config &config = Global::instance().config;
        EXPECT_EQ(config.docModeDifference, 0);
        EXPECT_EQ(config.entertainmentModeDifference, 3);
        EXPECT_EQ(config.expertModeDifference, 7);
        Config expected;
        expected.docModeDifference = 0;
        expected.entertainmentModeDifference = 3;
        expected.expertModeDifference = 7;
        EXPECT_EQ(config.toJsonText(), expected.toJsonText()) << "every other field as the in-memory default";
        // Literal values as well, because the comparison above takes its expectation from Config
        // itself and would follow a changed default unnoticed.
        EXPECT_EQ(config.modeIndex, 0);
        EXPECT_EQ(config.blueAutoConnect, true);
        EXPECT_EQ(config.startTemperatureOfDocMode, 0);
    }
}

TEST_F(Startup, ALockedCredentialStoreDoesNotHoldBackTheInterface)
{
    int accountEvents = 0;
    auto sub = eventBus().listen([&](const Event &e) {
        if (std::holds_alternative<LoginOrLogoutEvent>(e))
            ++accountEvents;
    });
    FakePlugin plugin;
    StartupHooks hooks = plugin.hooks();
    StartupHooks::Done answerLater;
    // The callback is kept and not called, so the account load stays unanswered for the whole run.
    // A sequence that waited for it would never deliver an outcome.
    hooks.loadUser = [&](StartupHooks::Done done) { answerLater = std::move(done); };

    const auto outcome = run(std::move(hooks));
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(plugin.uiStarted) << "the interface came up while the store had not answered";
    EXPECT_EQ(accountEvents, 0);
    ASSERT_TRUE(answerLater);

    // The store answers after the interface started: the window hears of the account.
    User user;
    user.userName = "li";
    user.token = "tok";
    // The account is in place before the callback runs, so whoever hears the event can already
    // read it.
    Global::instance().user = user;
    answerLater();
    EXPECT_EQ(accountEvents, 1);
}

// The step is the number the outcome reports in failedStep and the log line repeats.
struct FailingStepCase {
    const char *name;
    int step;
};

class StartupFailure : public Startup, public ::testing::WithParamInterface<FailingStepCase>
{
};

TEST_P(StartupFailure, EndsTheSequenceBeforeTheInterface)
{
    const int step = GetParam().step;
    if (step == 2) {
        // The data folder cannot be made: a plain file stands where it belongs.
        QFile blocker(m_process.filePath("blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Set before run(), which opens the stores anew. A folder below a plain file cannot be
        // created, whatever rights the user has, so this fails for root too.
        m_process.setEnv("XDG_DATA_HOME", m_process.filePath("blocker").toUtf8());
    }
    if (step == 3)
        unloadLanguageFiles();

    FakePlugin plugin;
    const auto outcome = run(plugin.hooks());
    // Put back straight after the run and before any check, since a failed ASSERT returns at once
    // and would leave later tests in this process without string tables.
    if (step == 3)
        reloadLanguageFiles();
    m_process.setEnv("XDG_DATA_HOME", m_process.filePath("data").toUtf8());

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failedStep, step);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_FALSE(plugin.uiStarted);
    // Steps 2 and 3 come before the account load, the first hook to be called, so the list has to
    // be empty.
    EXPECT_TRUE(plugin.calls.empty()) << "no later step ran";
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("start-up stopped at step " + std::to_string(step)), std::string::npos)
        << m_log.back();
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Steps, StartupFailure,
                         ::testing::Values(FailingStepCase{"Storage", 2},
                                           FailingStepCase{"LanguageFiles", 3}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
