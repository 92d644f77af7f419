// From the settings page to the emulated unit: a signed-in account whose advanced right the service has
// just granted, the advanced version, a custom temperature curve edited at the step of the present CPU
// temperature, "应用", and the automatic command that reaches the unit.
#include "app/account/Account.h"
#include "app/account/Request.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"
#include "app/i18n/MyLocalizations.h"
#include "app/protocol/AutoModeController.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/MyTextField.h"
#include "app/ui/components/RadioButton.h"
#include "app/ui/screens/TemperatureSetting.h"
#include "plugin/host/SystemLog.h"
#include "runner/HeadlessRun.h"
#include "server/Service.h"
#include "server/SqliteStorage.h"
#include "sim/CoolingUnit.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedRadio.h"
#include "sim/SimulatedWorld.h"
#include "tests/app/account/EventLoopWait.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace std::chrono_literals;

namespace
{

// Runs the account service, the headless application with its simulated unit, and the settings
// page in one process, and follows one edited value from a text field to the unit. Two kinds of
// time are in play: the simulated world moves only when runFor() advances m_clock, while HTTP
// requests and window activation are awaited in real time. Outgoing commands are picked out of the
// log by a sink and gathered in `commands`. start() has to come before anything that uses m_run,
// and it needs the service that SetUp() has started.
class AutoModeSettingsEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_process.filePath("config"));
        MyLocalizations::resetForTests();
        // The page edits these curves in place and the object is shared by the whole process, so
        // it is set back to its defaults before and after each test.
        Const::shared() = Const();
        DialogTestSeam::reset();
        // Keeps what follows the marker in a log line, which is the command as hex text; lines
        // without the marker are dropped.
        LogUtil::setSink([this](const std::string &line) {
            const std::string marker = "  info  cmd ";
            if (auto at = line.find(marker); at != std::string::npos)
                commands.push_back(line.substr(at + marker.size()));
        });
        SystemLog::setSink([](const std::string &) {});

        m_storage = std::make_unique<server::SqliteStorage>(m_process.filePath("accounts.db").toStdString());
        server::ServiceOptions service;
        // Port 0 lets the system pick a free port; start() asks the running service which one it
        // got.
        service.port = 0;
        service.threads = 2;
        service.account.passwordCost = server::PasswordCost::minimum();
        service.log = [](const std::string &) {};
        m_service = std::make_unique<server::Service>(*m_storage, service);
        std::string error;
        ASSERT_TRUE(m_service->start(&error)) << error;
        // Shorter than the 15 s that call() waits, so a request without an answer can end by its
        // own deadline first.
        Request::instance().setDeadline(5s);
    }

    void TearDown() override
    {
        // The page goes before the run, and the client's idle connections are closed and pending
        // events handled while the service is still up. The log sink captures this fixture, so it
        // has to be replaced before the fixture is destroyed.
        m_page.reset();
        m_run.reset();
        Request::instance().closeIdleConnections();
        drainEvents();
        if (m_service)
            m_service->stop();
        LogUtil::setSink({});
        SystemLog::setSink({});
        DialogTestSeam::reset();
        Const::shared() = Const();
        StorageManager::resetForTests();
        UserStore::resetForTests();
        MyLocalizations::resetForTests();
        FreshProcess::newRun();
    }

    void start()
    {
        RunOptions options;
        options.headless = true;
        options.simulate = true;
        options.connectName = "ZelvoraSim-3";
        options.accountService = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_service->port()));
        RunEnvironment env;
        env.simClock = &m_clock;
        // Both clocks derive from m_clock and so agree: this one gives milliseconds, bleClock the
        // same instant in seconds.
        env.clock = [this] { return kEpoch + m_clock.nowMs(); };
        // The run owns the timer; the fixture keeps a plain pointer so that runFor() can fire it
        // by hand. If several are made, the last one is kept.
        env.makeTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            m_timer = t.get();
            return t;
        };
        env.bleClock = [this] { return static_cast<double>(kEpoch + m_clock.nowMs()) / 1000.0; };
        m_run = std::make_unique<HeadlessRun>(
            options, [](const std::string &) {}, env);
        m_run->start([this] { m_startupFailed = true; });
        // A created timer is taken as the sign that the run is up. The failure flag ends the wait
        // early instead of letting it use the full 15 s.
        ASSERT_TRUE(waitUntil([this] { return m_timer || m_startupFailed; }, 15s));
        ASSERT_FALSE(m_startupFailed);
    }

    // Runs the simulated world for ms in 100 ms steps, ticking the supervisor every 1.5 s.
    void runFor(std::int64_t ms)
    {
        // Each step moves the clock before the radio, the world and the event queue are served, so
        // they all see the new time. A length that is no multiple of 100 is rounded up: 250 gives
        // three steps.
        for (std::int64_t t = 0; t < ms; t += 100) {
            m_clock.advance(100);
            m_run->world()->simulatedRadio().process();
            m_run->world()->poll();
            drainEvents();
            // Ticks fall on multiples of 1500 of the clock itself, not of the call, so runUntil()
            // with its single steps still gets them. The steps hit those multiples only while the
            // clock stands at a multiple of 100.
            if (m_clock.nowMs() % 1500 == 0 && m_timer && m_timer->running) {
                m_timer->fire();
                drainEvents();
            }
        }
    }

    template <class Pred> bool runUntil(Pred pred, std::int64_t limitMs)
    {
        // The limit is simulated time. The condition is tested before each step and once more at
        // the end, so one that already holds costs no step.
        for (std::int64_t t = 0; t < limitMs && !pred(); t += 100)
            runFor(100);
        return pred();
    }

    bool call(const std::function<void(Account::Done)> &request)
    {
        // An empty optional means no answer yet, which keeps that apart from a refusal. It is
        // shared with the callback, so an answer that comes after the wait has given up still
        // writes to live memory.
        auto done = std::make_shared<std::optional<bool>>();
        request([done](bool ok, const QString &) { *done = ok; });
        return waitUntil([done] { return done->has_value(); }, 15s) && **done;
    }

    // Leaves a value field as the user does: type, then move the focus on.
    static void type(MyTextField *field, const QString &text)
    {
        field->lineEdit()->setFocus(Qt::OtherFocusReason);
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        QTest::keyClick(field->lineEdit(), Qt::Key_Tab);
    }

    static constexpr std::int64_t kEpoch = 1'800'000'000'000;

    // Members are destroyed in reverse order, so the run goes before the clock it points to, the
    // service before its storage, and the process directory last.
    FreshProcess m_process;
    std::unique_ptr<server::SqliteStorage> m_storage;
    std::unique_ptr<server::Service> m_service;
    ManualSimClock m_clock;
    ManualTickTimer *m_timer = nullptr;
    std::unique_ptr<HeadlessRun> m_run;
    std::unique_ptr<TemperatureSetting> m_page;
    bool m_startupFailed = false;
    std::vector<std::string> commands;
};

TEST_F(AutoModeSettingsEndToEndTest, EditedCustomTemperatureReachesTheUnitInTheNextAutomaticCommand)
{
    start();
    ASSERT_TRUE(runUntil([] { return Global::instance().fan.version == 3; }, 30000))
        << "the emulated unit connects and reports its hardware version";

    ASSERT_TRUE(call([](Account::Done done) {
        Account::registerUser("mei", "mei@example.com", "13900000000", "correct horse", std::move(done));
    }));
    ASSERT_TRUE(call([](Account::Done done) { Account::login("mei", "correct horse", std::move(done)); }));
    ASSERT_NE(Global::instance().user->control, 1);
    // Written straight to the storage, so the signed-in client still holds the old right until the
    // version button makes it ask again.
    ASSERT_TRUE(m_storage->setControl("mei", 1)) << "the service grants the advanced right";

    AppStyle::apply(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    Global::instance().config.modeIndex = -1; // the simple version, as after "切换至精简版"
    m_page = std::make_unique<TemperatureSetting>();
    m_page->resize(840, 440);
    m_page->show();
    QApplication::setActiveWindow(m_page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_page.get()));
    ASSERT_TRUE(m_page->findChild<QWidget *>(QStringLiteral("rangeTable"))->isVisible());

    m_page->findChild<QPushButton *>(QStringLiteral("versionButton"))->click();
    ASSERT_TRUE(waitUntil([] { return Global::instance().config.isAdvanced; }, 15s))
        << "the refreshed account carries the right";
    EXPECT_TRUE(DialogTestSeam::shown().empty());

    auto *controlType = m_page->findChild<RadioButton *>(QStringLiteral("controlType"));
    ASSERT_EQ(controlType->models().size(), 3u);
    controlType->button(1)->click(); // "温度控制"
    auto *scheme = m_page->findChild<QComboBox *>(QStringLiteral("scheme"));
    // QComboBox sends activated() only for a user's choice, not when code sets the index, so the
    // signal is emitted by hand.
    emit scheme->activated(2); // "自定义"
    ASSERT_EQ(m_page->model().controlTypeIndex(), 1);
    ASSERT_EQ(m_page->model().schemeIndex(), 2);

    // The step of the present CPU temperature, by the controller's own look-up.
    const double cpuTemp = Global::instance().fan.cpuTemp.value();
    // The column numbers 0 to 9, one for each step of the curve.
    std::vector<int> columns(10);
    std::iota(columns.begin(), columns.end(), 0);
    const int step = AutoModeController::calcCpuRangeValue(cpuTemp, columns).value();
    // If the step already held 17, the edit below would prove nothing.
    ASSERT_NE(Const::shared().tempModeTempers[2]->at(static_cast<std::size_t>(step)), 17);
    type(m_page->findChild<MyTextField *>(QStringLiteral("value.%1").arg(step)), QStringLiteral("17"));
    EXPECT_EQ(Const::shared().tempModeTempers[2]->at(static_cast<std::size_t>(step)), 17);

    // Commands logged before the press are skipped, so an earlier automatic command cannot pass
    // for the new one.
    const std::size_t before = commands.size();
    m_page->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
    EXPECT_TRUE(DialogTestSeam::shown().empty());
    EXPECT_EQ(Global::instance().config.lastMode, 4);
    ASSERT_TRUE(Global::instance().config.temperCtl);
    EXPECT_EQ(Global::instance().config.temperCtl->at(static_cast<std::size_t>(step)), 17);

    // Less than a tick: what the unit holds now came with "应用" itself.
    runFor(300);
    // rfind with position 0 tests for a prefix. Two hex digits make a byte, so byte 3 starts at
    // character 6, and 17 is written as 11.
    const auto next = std::find_if(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                                   [](const std::string &c) { return c.rfind("84", 0) == 0; });
    ASSERT_NE(next, commands.end()) << "the automatic command went out at once";
    // Byte 3: control type 2 (temperature); byte 4: the value 17.
    EXPECT_EQ(next->substr(6, 4), "0211") << *next;
    const CoolingUnit *unit = m_run->world()->unit("ZelvoraSim-3");
    ASSERT_NE(unit, nullptr);
    // The selector's index 1 reaches the unit as control type 2.
    EXPECT_EQ(unit->automaticParameters().controlType, 2);
    EXPECT_EQ(unit->automaticParameters().coolingValue, 17);
}

} // namespace
