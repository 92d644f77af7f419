// Sleep and wake end to end: the headless run with the emulated units, its supervisor told of sleep and wake
// by a fake logind on a private system bus, every clock injected.
#include "runner/HeadlessRun.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/SleepSettings.h"
#include "app/core/StorageManager.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "sim/ManualSimClock.h"
#include "sim/SimulatedWorld.h"
#include "tests/fakes/FakeLogind.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// One private bus for the test process, set up before anything opens the system bus.
FakeLogind *logind = nullptr;

class FakeLogindEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_logind = std::make_unique<FakeLogind>();
        ASSERT_TRUE(m_logind->start()) << m_logind->error().toStdString();
        logind = m_logind.get();
    }
    void TearDown() override
    {
        logind = nullptr;
        m_logind.reset();
    }

private:
    std::unique_ptr<FakeLogind> m_logind;
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new FakeLogindEnvironment);

struct Command {
    std::int64_t atMs;
    std::string hex;
};

bool isAutoModeCommand(const std::string &hex)
{
    return hex.rfind("84", 0) == 0;
}

class SleepWakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(logind, nullptr);
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        Global::resetForTests();
        StorageManager::resetForTests();
        LogUtil::setSink([this](const std::string &line) {
            const std::string marker = "  info  cmd ";
            if (auto at = line.find(marker); at != std::string::npos)
                commands.push_back({clock.nowMs(), line.substr(at + marker.size())});
        });
    }

    void TearDown() override
    {
        run.reset();
        LogUtil::setSink({});
        Global::resetForTests();
        StorageManager::resetForTests();
    }

    // The emulated new-protocol unit connected and running the automatic mode.
    void startInAutomaticMode()
    {
        RunOptions options;
        options.headless = true;
        options.simulate = true;
        options.connectName = "ZelvoraSim-3";
        options.mode = 3;
        HeadlessEnvironment env;
        env.simClock = &clock;
        env.clock = [this] { return clock.nowMs(); };
        env.makeTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            timer = t.get();
            return t;
        };
        env.bleClock = [this] { return static_cast<double>(1'800'000'000'000 + clock.nowMs()) / 1000.0; };
        run = std::make_unique<HeadlessRun>(
            options, [](const std::string &) {}, env);
        bool failed = false;
        run->start([&failed] { failed = true; });
        for (int i = 0; i < 1000 && !timer && !failed; ++i)
            QCoreApplication::processEvents();
        ASSERT_FALSE(failed);
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(runUntil([] { return Global::instance().fan.mode == 4; }, 40000));
        // The monitor asked for its inhibitor when the supervisor started.
        ASSERT_TRUE(runUntil([] { return logind->inhibitorsHeld() == 1; }, 3000));
    }

    static void drain()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Runs the world for ms of simulated time in 100 ms steps; the supervisor's timer fires every 1.5 s
    // unless ticks is false (then only what happens at once happens).
    void runFor(std::int64_t ms, bool ticks = true)
    {
        for (std::int64_t t = 0; t < ms; t += 100) {
            clock.advance(100);
            run->world()->simulatedRadio().process();
            run->world()->poll();
            drain();
            if (ticks && clock.nowMs() % 1500 == 0 && timer && timer->running) {
                timer->fire();
                drain();
            }
        }
    }

    template <class Pred> bool runUntil(Pred pred, std::int64_t limitMs, bool ticks = true)
    {
        for (std::int64_t t = 0; t < limitMs && !pred(); t += 100)
            runFor(100, ticks);
        return pred();
    }

    std::vector<std::string> commandsSince(std::int64_t atMs) const
    {
        std::vector<std::string> out;
        for (const auto &c : commands)
            if (c.atMs >= atMs)
                out.push_back(c.hex);
        return out;
    }

    // Delivers a signal of the fake to the application.
    static void deliver(const std::function<bool()> &until)
    {
        for (int i = 0; i < 2000 && !until(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    static bool connected() { return !Global::instance().blueConnectName.empty(); }

    QTemporaryDir m_dir;
    ManualSimClock clock;
    ManualTickTimer *timer = nullptr;
    std::unique_ptr<HeadlessRun> run;
    std::vector<Command> commands;
};

TEST_F(SleepWakeTest, StandbyBeforeSleepThenReconnectedAndAutomaticAgainAtOnceAfterWaking)
{
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    SleepSettings::setStandbyOnSleep(true);

    const std::int64_t sleepAt = clock.nowMs();
    logind->sleep();
    deliver([this] { return run->supervisor()->sleeping(); });
    ASSERT_TRUE(run->supervisor()->sleeping());
    auto before = commandsSince(sleepAt);
    EXPECT_NE(std::find(before.begin(), before.end(), "60000188"), before.end())
        << "standby before the sleep";

    // Asleep: the link goes down with the radio; nothing reconnects and nothing undoes the standby.
    run->world()->simulatedRadio().dropLink(run->world()->peripheral("ZelvoraSim-3"));
    runFor(30000);
    EXPECT_FALSE(connected());
    const auto asleep = commandsSince(sleepAt);
    EXPECT_TRUE(std::none_of(asleep.begin(), asleep.end(), isAutoModeCommand));

    // Awake: connected again and the automatic command out before the timer has ticked even once.
    const std::int64_t wakeAt = clock.nowMs();
    logind->wake();
    deliver([this] { return !run->supervisor()->sleeping(); });
    ASSERT_TRUE(runUntil(
        [&] {
            const auto after = commandsSince(wakeAt);
            return connected() && std::any_of(after.begin(), after.end(), isAutoModeCommand);
        },
        ConnectionSupervisor::kTickMs, false))
        << "connected: " << connected();
    // The inhibitor of the sleep was let go and a new one taken for the next.
    EXPECT_TRUE(
        runUntil([] { return logind->inhibitorsTaken() == 2 && logind->inhibitorsHeld() == 1; }, 3000));
    // And the tick keeps the automatic mode going.
    const std::int64_t later = clock.nowMs();
    runFor(4500);
    const auto ticking = commandsSince(later);
    EXPECT_GE(std::count_if(ticking.begin(), ticking.end(), isAutoModeCommand), 2);
}

TEST_F(SleepWakeTest, WithoutTheStandbyChoiceTheUnitRunsOnAndIsControlledAtOnceAfterWaking)
{
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    ASSERT_FALSE(SleepSettings::standbyOnSleep()) << "off unless chosen";

    const std::int64_t sleepAt = clock.nowMs();
    logind->sleep();
    deliver([this] { return run->supervisor()->sleeping(); });
    const auto before = commandsSince(sleepAt);
    EXPECT_EQ(std::find(before.begin(), before.end(), "60000188"), before.end());

    // A short sleep the link survives.
    runFor(3000, false);
    const std::int64_t wakeAt = clock.nowMs();
    logind->wake();
    deliver([this] { return !run->supervisor()->sleeping(); });
    ASSERT_TRUE(runUntil(
        [&] {
            const auto after = commandsSince(wakeAt);
            return std::any_of(after.begin(), after.end(), isAutoModeCommand);
        },
        ConnectionSupervisor::kTickMs, false));
    EXPECT_TRUE(connected());
}

TEST_F(SleepWakeTest, LinkLossReportedAfterWakingIsTakenUpWithoutTheHoldOff)
{
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    logind->sleep();
    deliver([this] { return run->supervisor()->sleeping(); });
    logind->wake();
    deliver([this] { return !run->supervisor()->sleeping(); });
    runFor(1000, false);

    // The radio notices the lost link only now.
    const std::int64_t lostAt = clock.nowMs();
    run->world()->simulatedRadio().dropLink(run->world()->peripheral("ZelvoraSim-3"));
    ASSERT_TRUE(runUntil([] { return !connected(); }, 2000, false));
    // Without the wake this would wait out the 5 s hold-off first.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto after = commandsSince(lostAt);
            return connected() && std::any_of(after.begin(), after.end(), isAutoModeCommand);
        },
        4000));
    EXPECT_LT(clock.nowMs() - lostAt, ConnectionSupervisor::kHoldOffSeconds * 1000);
}

} // namespace
