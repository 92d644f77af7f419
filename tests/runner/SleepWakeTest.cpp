// Sleep and wake end to end: the headless run with the emulated units, its supervisor told of sleep and wake
// by a fake logind on a private system bus, every clock injected.
#include "runner/HeadlessRun.h"
#include "runner/LogindSleepMonitor.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/SleepSettings.h"
#include "app/core/StorageManager.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedWorld.h"
#include "tests/fakes/FakeLogind.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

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
        ASSERT_TRUE(m_process.isValid());
        LogUtil::setSink([this](const std::string &line) {
            logLines.push_back(line);
            const std::string marker = "  info  cmd ";
            if (auto at = line.find(marker); at != std::string::npos)
                commands.push_back({clock.nowMs(), line.substr(at + marker.size())});
        });
    }

    void TearDown() override
    {
        run.reset();
        if (!logindOnBus)
            logind->joinBus();
        LogUtil::setSink({});
        FreshProcess::newRun();
    }

    // The emulated new-protocol unit connected and running the automatic mode; the monitor holds an
    // inhibitor unless logind is away.
    void startInAutomaticMode()
    {
        RunOptions options;
        options.headless = true;
        options.simulate = true;
        options.connectName = "ZelvoraSim-3";
        options.mode = 3;
        RunEnvironment env;
        env.simClock = &clock;
        env.clock = [this] { return clock.nowMs(); };
        env.makeTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            timer = t.get();
            return t;
        };
        env.makeSleepWatchdogTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            watchdog = t.get();
            return t;
        };
        env.makeSleepReleaseTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            release = t.get();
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
        if (logindOnBus) {
            // The monitor asked for its inhibitor when the supervisor started.
            // A round trip over the bus: real time, however little simulated time passes.
            deliver([] { return logind->inhibitorsHeld() == 1; });
            ASSERT_TRUE(runUntil([] { return logind->inhibitorsHeld() == 1; }, 3000));
        }
    }

    void logindLeaves()
    {
        logind->leaveBus();
        logindOnBus = false;
    }
    void logindComesBack()
    {
        ASSERT_TRUE(logind->joinBus()) << logind->error().toStdString();
        logindOnBus = true;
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
            // The inhibitor goes kReleaseDelayMs of simulated time after the sleep began.
            if (release && release->running) {
                releaseRunningMs += 100;
                if (releaseRunningMs >= release->period) {
                    releaseRunningMs = 0;
                    release->fire();
                    drain();
                }
            } else {
                releaseRunningMs = 0;
            }
            // The watchdog's timer runs whenever the process does.
            if (watchdog && watchdog->running && clock.nowMs() % watchdog->period == 0) {
                watchdog->fire();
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
    // The round trip through the bus daemon takes real time, however idle the loop: bounded by a deadline,
    // not by a count of passes that a loaded machine runs through before the message is there.
    static void deliver(const std::function<bool()> &until)
    {
        // Woken at least every 20 ms, for at most 20 s.
        QTimer wake;
        wake.start(20);
        const QDeadlineTimer deadline(20000);
        while (!until() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    static bool connected() { return !Global::instance().blueConnectName.empty(); }

    // logind announces the sleep (the wake) and the supervisor has heard it.
    void goToSleep()
    {
        logind->sleep();
        deliver([this] { return run->supervisor()->sleeping(); });
    }
    void wakeUp()
    {
        logind->wake();
        deliver([this] { return !run->supervisor()->sleeping(); });
    }

    // Asleep with the standby choice, the standby command sent.
    void sleepInStandby()
    {
        SleepSettings::setStandbyOnSleep(true);
        const std::int64_t sleepAt = clock.nowMs();
        goToSleep();
        ASSERT_TRUE(run->supervisor()->sleeping());
        const auto before = commandsSince(sleepAt);
        ASSERT_NE(std::find(before.begin(), before.end(), "60000188"), before.end())
            << "standby before the sleep";
    }

    FreshProcess m_process;
    ManualSimClock clock;
    ManualTickTimer *timer = nullptr;
    ManualTickTimer *watchdog = nullptr;
    ManualTickTimer *release = nullptr;
    std::int64_t releaseRunningMs = 0;
    bool logindOnBus = true;
    std::unique_ptr<HeadlessRun> run;
    std::vector<Command> commands;
    std::vector<std::string> logLines;
};

TEST_F(SleepWakeTest, StandbyBeforeSleepThenReconnectedAndAutomaticAgainAtOnceAfterWaking)
{
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    const std::int64_t sleepAt = clock.nowMs();
    ASSERT_NO_FATAL_FAILURE(sleepInStandby());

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
    deliver([] { return logind->inhibitorsTaken() == 2 && logind->inhibitorsHeld() == 1; });
    EXPECT_TRUE(
        runUntil([] { return logind->inhibitorsTaken() == 2 && logind->inhibitorsHeld() == 1; }, 3000));
    // And the tick keeps the automatic mode going.
    const std::int64_t later = clock.nowMs();
    runFor(4500);
    const auto ticking = commandsSince(later);
    EXPECT_GE(std::count_if(ticking.begin(), ticking.end(), isAutoModeCommand), 2);
}

TEST_F(SleepWakeTest, TheSleepInhibitorGoesAfterTheReleaseDelayOfTheRunsOwnTime)
{
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    ASSERT_NO_FATAL_FAILURE(sleepInStandby());
    // However long the process takes to hear the bus, only the run's time lets the inhibitor go.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 2 * LogindSleepMonitor::kReleaseDelayMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(logind->inhibitorsHeld(), 1) << "let go on the wall clock";
    runFor(LogindSleepMonitor::kReleaseDelayMs - 100, false);
    EXPECT_EQ(logind->inhibitorsHeld(), 1) << "let go before its delay";
    runFor(100, false);
    EXPECT_EQ(logind->inhibitorsHeld(), 0);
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

// How the wake goes missing; in every case control comes back, and the unit put in standby before the sleep
// runs the automatic mode again, as after a wake that was heard.
enum class MissedWake {
    LogindRestartedMeanwhile, // logind left the bus during the sleep and came back with the sleep over
    NeverSent,                // no wake at all: the watchdog ends the sleep
};

class MissedWakeTest : public SleepWakeTest, public ::testing::WithParamInterface<MissedWake>
{
};

TEST_P(MissedWakeTest, ControlResumesAndTheUnitLeavesStandby)
{
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    ASSERT_NO_FATAL_FAILURE(sleepInStandby());
    runFor(3000);

    std::int64_t limitMs = 0;
    if (GetParam() == MissedWake::LogindRestartedMeanwhile) {
        logindLeaves();
        runFor(1000);
        logind->wakeUnheard();
        ASSERT_NO_FATAL_FAILURE(logindComesBack());
        // Told by the new logind itself, well before the watchdog would act.
        limitMs = 2000;
    } else {
        // Asleep as far as the watchdog can tell for a while yet.
        runFor(LogindSleepMonitor::kSleepEntryLimitMs - 10000);
        ASSERT_TRUE(run->supervisor()->sleeping());
        limitMs = 10000 + LogindSleepMonitor::kWatchdogCheckMs;
    }
    const std::int64_t missedAt = clock.nowMs();
    deliver([this] { return !run->supervisor()->sleeping(); });
    ASSERT_TRUE(runUntil([this] { return !run->supervisor()->sleeping(); }, limitMs));
    ASSERT_TRUE(runUntil(
        [&] {
            const auto after = commandsSince(missedAt);
            return connected() && std::any_of(after.begin(), after.end(), isAutoModeCommand);
        },
        2 * ConnectionSupervisor::kTickMs))
        << "connected: " << connected();
    // The next sleep is delayed for the standby again.
    deliver([] { return logind->inhibitorsHeld() == 1; });
    EXPECT_TRUE(runUntil([] { return logind->inhibitorsHeld() == 1; }, 3000));

    // A wake that comes late changes nothing: the tick goes on.
    const auto logged = [this](const std::string &text) {
        return std::any_of(logLines.begin(), logLines.end(),
                           [&](const std::string &line) { return line.find(text) != std::string::npos; });
    };
    logind->wake();
    deliver([&] { return logged("logind: woke up"); });
    EXPECT_TRUE(logged("logind: woke up (already resumed)"));
    EXPECT_FALSE(run->supervisor()->sleeping());
    const std::int64_t later = clock.nowMs();
    runFor(4500);
    const auto ticking = commandsSince(later);
    EXPECT_GE(std::count_if(ticking.begin(), ticking.end(), isAutoModeCommand), 2);
}

INSTANTIATE_TEST_SUITE_P(SleepWake, MissedWakeTest,
                         ::testing::Values(MissedWake::LogindRestartedMeanwhile, MissedWake::NeverSent),
                         [](const ::testing::TestParamInfo<MissedWake> &info) {
                             return info.param == MissedWake::LogindRestartedMeanwhile
                                        ? std::string("LogindRestartedMeanwhile")
                                        : std::string("NeverSent");
                         });

TEST_F(SleepWakeTest, ALogindBackBeforeTheSleepEndedLeavesItToTheWake)
{
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    goToSleep();
    logindLeaves();
    runFor(1000);
    ASSERT_NO_FATAL_FAILURE(logindComesBack());
    runFor(5000);
    EXPECT_TRUE(run->supervisor()->sleeping()) << "still preparing for sleep, as logind says";

    wakeUp();
    EXPECT_FALSE(run->supervisor()->sleeping());
}

TEST_F(SleepWakeTest, TimeSpentFrozenInASleepIsNoReasonToResume)
{
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    goToSleep();
    runFor(10000);
    // A sleep of ten minutes: the process did not run, its next check comes long after the last.
    clock.advance(600000);
    ASSERT_TRUE(watchdog && watchdog->running);
    watchdog->fire();
    drain();
    EXPECT_TRUE(run->supervisor()->sleeping());
    // The wake was missed after all: the watchdog counts only the time the process ran.
    runFor(LogindSleepMonitor::kSleepEntryLimitMs - 15000);
    EXPECT_TRUE(run->supervisor()->sleeping());
    EXPECT_TRUE(runUntil([this] { return !run->supervisor()->sleeping(); },
                         5000 + 2 * LogindSleepMonitor::kWatchdogCheckMs));
}

TEST_F(SleepWakeTest, WithoutLogindAtStartTheInhibitorIsTakenWhenItComes)
{
    logindLeaves();
    ASSERT_NO_FATAL_FAILURE(startInAutomaticMode());
    runFor(1000);
    const int taken = logind->inhibitorsTaken();

    ASSERT_NO_FATAL_FAILURE(logindComesBack());
    // The new owner and the inhibitor's request are round trips over the bus: real time.
    deliver([&] { return logind->inhibitorsTaken() == taken + 1; });
    ASSERT_TRUE(runUntil([&] { return logind->inhibitorsTaken() == taken + 1; }, 3000));
    EXPECT_EQ(logind->inhibitorsHeld(), 1);

    // And the new logind's signals are heard.
    goToSleep();
    EXPECT_TRUE(run->supervisor()->sleeping());
    wakeUp();
    EXPECT_FALSE(run->supervisor()->sleeping());
}

} // namespace
