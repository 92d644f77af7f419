/*
 * Runs the headless application against a simulated radio world on a hand-driven clock and gathers
 * what happened into one report. The stores are written first, then the fault schedule is drawn
 * from the seed, and the application starts with its clocks, timer and log redirected here. A loop
 * then advances time in 100 ms steps: faults switch, the radio and the Qt event queue move on, and
 * the supervisor's timer fires by hand when a tick is due. Connection state is read from the
 * global singleton, and automatic commands are recognised from log lines. After the application
 * has been destroyed, the stores are reopened and compared with what was written at the beginning.
 */
#include "tests/soak/SoakRun.h"

#include "app/core/Config.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "plugin/host/SystemLog.h"
#include "runner/HeadlessRun.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedWorld.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QCoreApplication>

#include <memory>
#include <random>

namespace
{

// Added to the manual clock wherever the application asks for wall time; lastNotification()
// subtracts it again, so times in the report count from the start of the run.
constexpr std::int64_t kEpoch = 1'800'000'000'000;
constexpr std::int64_t kHourMs = 3'600'000;
// Fault starts are drawn as multiples of this step. The tick test in run() is a modulo on the
// stepped time, so the tick period must be a multiple of it too, or ticks would be skipped.
constexpr std::int64_t kStepMs = 100;
constexpr std::int64_t kTickMs = ConnectionSupervisor::kTickMs;
constexpr const char *kUnit = "ZelvoraSim-3";
constexpr int kWeakRssi = -105;

struct Slot {
    SoakFault::Kind kind;
    std::int64_t atMs;     // into the hour
    std::int64_t lengthMs; // 0: a single event
};

// One hour's schedule; every fault starts up to 30 s later than its slot, chosen by the seed.
constexpr Slot kSchedule[] = {
    {SoakFault::Kind::LinkDrop, 5 * 60'000, 0},
    {SoakFault::Kind::WeakSignal, 12 * 60'000, 60'000},
    {SoakFault::Kind::SilentUnit, 20 * 60'000, 30'000},
    {SoakFault::Kind::WriteErrors, 28 * 60'000, 60'000},
    {SoakFault::Kind::RadioOff, 36 * 60'000, 20'000},
    {SoakFault::Kind::ConnectUnanswered, 44 * 60'000, 40'000},
    {SoakFault::Kind::CpuFailing, 52 * 60'000, 120'000},
};

bool connected()
{
    return !Global::instance().blueConnectName.empty();
}

// A link alone is not enough: a positive fan version must also be present in the global state.
// Both tick() and noteRecoveries() rely on this stricter test.
bool reporting()
{
    return connected() && Global::instance().fan.version > 0;
}

// Automatic connection with the unit's name is what brings the link up, since nothing in the run
// asks for a connection itself.
Config soakConfig()
{
    Config config;
    config.docModeDifference = 0;
    config.entertainmentModeDifference = 3;
    config.expertModeDifference = 7;
    config.lastMode = 4;
    config.autoModeRestart = true;
    config.blueAutoConnect = true;
    config.blueAutoConnectName = std::string(kUnit);
    return config;
}

class Soak
{
public:
    explicit Soak(const SoakOptions &options) : m_options(options) {}

    SoakReport run()
    {
        prepareStores();
        schedule();
        start();
        if (!m_timer) {
            m_report.storedProblem = "start-up did not reach the supervisor";
            return m_report;
        }
        // The radio's fault calls take this string, while the world's own setFault() takes kUnit.
        const std::string unit = m_run->world()->peripheral(kUnit);
        bool wasConnected = connected();
        while (m_clock.nowMs() < m_options.durationMs) {
            const std::int64_t before = m_clock.nowMs();
            m_clock.advance(kStepMs);
            const std::int64_t now = m_clock.nowMs();
            // Faults switch before the radio is processed, so a fault starting in this step
            // already affects this step's traffic. The drain that follows delivers queued events
            // before a tick looks at the state.
            applyFaults(unit, before, now);
            m_run->world()->simulatedRadio().process();
            m_run->world()->poll();
            drain();
            if (now % kTickMs == 0 && m_timer->running)
                tick(now);
            const bool isConnected = connected();
            if (isConnected != wasConnected) {
                ++(isConnected ? m_report.connections : m_report.disconnections);
                if (!isConnected)
                    noteDisconnect(now);
                wasConnected = isConnected;
            }
            noteRecoveries(now);
            if (now % kHourMs == 0 && m_options.onHour)
                m_options.onHour(static_cast<int>(now / kHourMs));
        }
        // The application has to be gone before checkStores() resets the singletons and reopens
        // the store. m_timer must not be used from here on.
        m_run.reset();
        checkStores();
        LogUtil::setSink({});
        SystemLog::setSink({});
        return std::move(m_report);
    }

private:
    void prepareStores()
    {
        Global::resetForTests();
        StorageManager::resetForTests();
        auto &storage = StorageManager::instance();
        if (!storage.init())
            m_report.storedProblem = "the preferences store does not open";
        m_configText = soakConfig().toJsonText();
        storage.setString(StorageManager::kConfigKey, m_configText);
        // The clock passed here is one day before the run's start, 1'799'913'600'000, so it
        // differs from any time the application sees during the run.
        m_serial = storage.serialNumber([] { return kEpoch - 86'400'000; });
        // Dropping the instance makes the application open the store itself, as on a normal start.
        StorageManager::resetForTests();
    }

    void schedule()
    {
        std::mt19937_64 random(m_options.seed);
        std::uniform_int_distribution<std::int64_t> jitter(0, 300);
        for (std::int64_t hour = 0; hour * kHourMs < m_options.durationMs; ++hour) {
            for (const Slot &slot : kSchedule) {
                // Skipping happens before a jitter value is drawn, so turning the weak signal off
                // also shifts the start times of the later faults for the same seed.
                if (slot.kind == SoakFault::Kind::WeakSignal && !m_options.weakSignal)
                    continue;
                SoakFault fault{slot.kind};
                // Jitter counts steps: a draw of 123 moves the first link drop from 300'000 to
                // 312'300 ms.
                fault.startMs = hour * kHourMs + slot.atMs + jitter(random) * kStepMs;
                fault.endMs = fault.startMs + slot.lengthMs;
                // A fault is kept only if its full 16 s recovery limit also fits in the run;
                // otherwise a late one would be reported as not recovered.
                if (fault.endMs + kSoakRecoveryLimitMs < m_options.durationMs)
                    m_report.faults.push_back(fault);
            }
        }
    }

    void start()
    {
        LogUtil::setSink([this](const std::string &line) {
            // Detection depends on this exact log text, spaces included. If the log layout or the
            // command's wording changes, controlled ticks are counted as missed.
            static const std::string marker = "  info  cmd 84";
            if (line.find(marker) != std::string::npos) {
                ++m_report.autoCommands;
                m_autoCommandInTick = true;
            }
        });
        SystemLog::setSink([](const std::string &) {});
        RunOptions options;
        options.headless = true;
        options.simulate = true;
        options.sim.seed = m_options.seed;
        RunEnvironment env;
        env.simClock = &m_clock;
        env.clock = [this] { return kEpoch + m_clock.nowMs(); };
        // Ownership goes to the caller, and the raw pointer kept here lets run() fire the timer.
        // Its being set is also the sign that start-up got far enough.
        env.makeTimer = [this] {
            auto timer = std::make_unique<ManualTickTimer>();
            m_timer = timer.get();
            return timer;
        };
        env.bleClock = [this] { return static_cast<double>(kEpoch + m_clock.nowMs()) / 1000.0; };
        m_run = std::make_unique<HeadlessRun>(
            options, [](const std::string &) {}, env);
        m_run->start([this] { m_startupFailed = true; });
        // Start-up needs the event loop, so events are pumped until the timer exists or failure is
        // reported, with a bound so that a stalled start cannot hang the run.
        for (int i = 0; i < 1000 && !m_timer && !m_startupFailed; ++i)
            QCoreApplication::processEvents();
    }

    static void drain()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The end is exclusive, matching applyFaults(), which has already switched the fault off when
    // now equals endMs. A link drop has no length and so is never active.
    bool active(SoakFault::Kind kind, std::int64_t now) const
    {
        for (const SoakFault &f : m_report.faults)
            if (f.kind == kind && now >= f.startMs && now < f.endMs)
                return true;
        return false;
    }

    void tick(std::int64_t now)
    {
        ++m_report.ticks;
        // A weak signal is meant to stop control; everything else leaves a reporting unit under control,
        // except the first two ticks without a CPU reading: full cooling starts on the third one in a row.
        m_cpuFailingTicks = active(SoakFault::Kind::CpuFailing, now) ? m_cpuFailingTicks + 1 : 0;
        const bool waitingForFullCooling = m_cpuFailingTicks > 0 && m_cpuFailingTicks < 3;
        // Decided before the timer fires, because the tick itself may change the connection. With
        // the CPU failing, counts 1 and 2 are exempt and count 3 must send a command again.
        const bool controlled =
            reporting() && !active(SoakFault::Kind::WeakSignal, now) && !waitingForFullCooling;
        // Cleared just before firing, so a command logged between ticks does not count for this
        // one; the drain afterwards lets queued work still log its command.
        m_autoCommandInTick = false;
        m_timer->fire();
        drain();
        if (!controlled)
            return;
        ++m_report.controlledTicks;
        if (!m_autoCommandInTick) {
            ++m_report.missedAutoCommands;
            // The list stops at 20 entries while the missed count goes on.
            if (m_report.ticksWithoutAutoCommand.size() < 20)
                m_report.ticksWithoutAutoCommand.push_back(now);
        }
    }

    // Consecutive ticks inside a CPU fault; one tick outside it sets the count back to 0.
    int m_cpuFailingTicks = 0;

    void applyFaults(const std::string &unit, std::int64_t before, std::int64_t now)
    {
        SimulatedWorld &world = *m_run->world();
        SimulatedRadio &radio = world.simulatedRadio();
        for (SoakFault &f : m_report.faults) {
            // Steps join without gaps, so a boundary falls into exactly one of them: 312'300 is
            // caught by the step from 312'200 to 312'300. A link drop starts and ends in the same
            // step.
            const bool starts = before < f.startMs && f.startMs <= now;
            const bool ends = before < f.endMs && f.endMs <= now;
            if (starts) {
                // Read before the silence is switched on, as the reference from which the
                // watchdog's delay is measured.
                if (f.kind == SoakFault::Kind::SilentUnit)
                    f.lastNotificationBeforeMs = lastNotification();
                set(world, radio, unit, f.kind, true);
            }
            if (ends)
                set(world, radio, unit, f.kind, false);
        }
    }

    static void set(SimulatedWorld &world, SimulatedRadio &radio, const std::string &unit,
                    SoakFault::Kind kind, bool on)
    {
        switch (kind) {
        case SoakFault::Kind::LinkDrop:
            if (on)
                radio.dropLink(unit);
            break;
        case SoakFault::Kind::WeakSignal:
            radio.setSignalOverride(unit, on ? std::optional<int>(kWeakRssi) : std::nullopt);
            break;
        case SoakFault::Kind::SilentUnit:
            world.setFault(SimFault::Silent, on, kUnit);
            break;
        case SoakFault::Kind::WriteErrors:
            radio.setWriteErrors(unit, on);
            break;
        case SoakFault::Kind::RadioOff:
            radio.setPowered(!on);
            break;
        // The link is dropped first so that the application has to reconnect while connects go
        // unanswered. Ending the fault just lifts the block.
        case SoakFault::Kind::ConnectUnanswered:
            if (on)
                radio.dropLink(unit);
            radio.setConnectUnanswered(unit, on);
            break;
        case SoakFault::Kind::CpuFailing:
            world.simulatedCpu().setFailing(on);
            break;
        }
    }

    // Returns run time in milliseconds, or -1 if there is no supervisor or nothing has been
    // received yet.
    std::int64_t lastNotification() const
    {
        const auto *supervisor = m_run->supervisor();
        const std::int64_t heard = supervisor ? supervisor->state().lastReceiveTime : 0;
        return heard > 0 ? heard - kEpoch : -1;
    }

    // Keeps the first disconnection inside the silent window. The watchdog's latest allowed drop,
    // 11.6 s after the last notification, lies well within the 30 s fault.
    void noteDisconnect(std::int64_t now)
    {
        for (SoakFault &f : m_report.faults)
            if (f.kind == SoakFault::Kind::SilentUnit && f.droppedMs < 0 && now >= f.startMs &&
                now <= f.endMs)
                f.droppedMs = now;
    }

    void noteRecoveries(std::int64_t now)
    {
        if (!reporting())
            return;
        // Looked for no earlier than a second after the fault, when a link it broke is known to be down.
        for (SoakFault &f : m_report.faults)
            if (f.recoveredMs < 0 && now >= f.endMs + 1000)
                f.recoveredMs = now;
    }

    void checkStores()
    {
        StorageManager::resetForTests();
        auto &storage = StorageManager::instance();
        if (!storage.init()) {
            m_report.storedProblem = "the preferences store does not open after the run";
            return;
        }
        const auto config = storage.getString(StorageManager::kConfigKey);
        // The text must match byte for byte, so even an equivalent configuration saved in another
        // form counts as changed. A missing entry fails as well.
        m_report.storedConfigKept = config && *config == m_configText;
        if (!m_report.storedConfigKept)
            m_report.storedProblem = "stored configuration changed: " + config.value_or("(none)");
        m_report.storedSerialKept = storage.getString(StorageManager::kSerialNumberKey) == m_serial;
        StorageManager::resetForTests();
        Global::resetForTests();
    }

    SoakOptions m_options;
    SoakReport m_report;
    // Declared before m_run, which holds its address through the environment, so it is destroyed
    // after it.
    ManualSimClock m_clock;
    ManualTickTimer *m_timer = nullptr;
    std::unique_ptr<HeadlessRun> m_run;
    std::string m_configText;
    std::string m_serial;
    bool m_autoCommandInTick = false;
    bool m_startupFailed = false;
};

} // namespace

const char *soakFaultName(SoakFault::Kind kind)
{
    // Without a default case, compilers can warn when a new kind has no name here.
    switch (kind) {
    case SoakFault::Kind::LinkDrop:
        return "link drop";
    case SoakFault::Kind::WeakSignal:
        return "weak signal";
    case SoakFault::Kind::SilentUnit:
        return "silent unit";
    case SoakFault::Kind::WriteErrors:
        return "write errors";
    case SoakFault::Kind::RadioOff:
        return "radio off";
    case SoakFault::Kind::ConnectUnanswered:
        return "connect unanswered";
    case SoakFault::Kind::CpuFailing:
        return "CPU reading failing";
    }
    return "?";
}

// Global state, storage and log sinks are shared by the whole process, so two soaks must not
// overlap.
SoakReport runSoak(const SoakOptions &options)
{
    return Soak(options).run();
}
