// One simulated hour of the plug-in and the supervisor over the real BlueZ radio, against zelvora-fake-bluez
// on a private system bus: bluetoothd restarts every ten minutes and the unit's link drops in between. The
// supervisor runs on a manual clock (1.5 s per tick) while the radio and the fake run in real time, a few
// milliseconds of event loop per tick, so the hour takes about a minute. Afterwards: the unit came back after
// every fault, every tick that found it connected and reporting sent the automatic command, and nothing
// crashed or leaked (the sanitizers watch).
#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "channel/MessageLink.h"
#include "plugin/bluez/BluezRadio.h"
#include "plugin/host/SystemLog.h"
#include "runner/PluginHost.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedCpuTemperature.h"
#include "tests/fakes/ManualTickTimer.h"
#include "tests/plugin/bluez/FakeBluezProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <iostream>

namespace
{

const auto *const kBus = ::testing::AddGlobalTestEnvironment(new PrivateSystemBus);

constexpr std::int64_t kEpoch = 1'700'000'000'000;
constexpr std::int64_t kTickMs = ConnectionSupervisor::kTickMs;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kFaultEveryMs = 5 * 60'000; // a restart, then a link drop, then a restart …
constexpr int kRealMsPerTick = 20;
// Hold-off, scan spacing and the connection itself, with the real-time parts stretched by a loaded machine:
// a connection that takes a quarter of a second of real time is a dozen ticks here.
constexpr std::int64_t kRecoveryLimitMs = 120'000;

const QStringList kFakeArguments = {QStringLiteral("--unit=ZelvoraSim-3"),
                                    QStringLiteral("--notify-interval-ms=20"),
                                    QStringLiteral("--rssi-interval-ms=100")};

// The CPU the plug-in reads, counting its reads: a tick goes on once the plug-in has answered the reading.
class CountedCpuTemperature : public CpuTemperatureSource
{
public:
    explicit CountedCpuTemperature(CpuTemperatureSource &source) : m_source(source) {}

    double readCelsius() override
    {
        ++m_reads;
        return m_source.readCelsius();
    }

    int reads() const { return m_reads; }

private:
    CpuTemperatureSource &m_source;
    int m_reads = 0;
};

struct Fault {
    bool restart = false;
    std::int64_t atMs = 0;
    std::int64_t lostMs = -1;
    std::int64_t recoveredMs = -1;
};

class BluezSoak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        ASSERT_TRUE(StorageManager::instance().init());
        // Logged as a Release build logs: nothing here may wait for a line that NDEBUG silences.
        m_debugBefore = LogUtil::debug();
        LogUtil::setDebug(false);
        Global &g = Global::instance();
        g.platform = "Linux Debian GNU/Linux 12 (bookworm) 6.1.0";
        g.config.docModeDifference = 0;
        g.config.entertainmentModeDifference = 3;
        g.config.expertModeDifference = 7;
        g.config.lastMode = 4;
        g.config.autoModeRestart = true;
        g.config.blueAutoConnect = true;
        g.config.blueAutoConnectName = "ZelvoraSim-3";

        LogUtil::setSink([this](const std::string &line) {
            if (line.find("  info  cmd 84") != std::string::npos)
                m_autoCommandInTick = true;
        });
        SystemLog::setSink([this](const std::string &line) {
            // The last lines only, with the ticks' routine left out.
            if (line.find("model name") != std::string::npos || line.rfind("hold on mode", 0) == 0 ||
                line.rfind("global fans", 0) == 0 || line.find("自动模式") != std::string::npos)
                return;
            m_log.push_back(std::to_string(m_clock.nowMs()) + " " + line);
            if (m_log.size() > 300)
                m_log.erase(m_log.begin());
        });
        ASSERT_TRUE(m_fake.start(kFakeArguments)) << m_fake.error().toStdString();
    }

    void TearDown() override
    {
        if (HasFailure())
            for (const std::string &line : m_log)
                std::cerr << "log: " << line << '\n';
        m_supervisor.reset();
        NativeMethod::resetForTests();
        LocalMacMethod::resetForTests();
        m_plugin.reset();
        m_radio.reset();
        m_fake.stop();
        LogUtil::setSink({});
        LogUtil::setDebug(m_debugBefore);
        SystemLog::setSink({});
        FreshProcess::newRun();
    }

    void startSystem()
    {
        BluezRadio::Options options;
        options.clock = [this] { return m_clock.nowMs(); };
        m_radio = std::make_unique<BluezRadio>(options);
        m_plugin = std::make_unique<PluginHost>(m_link.nativeEnd(), m_radio.get(), m_countedCpu,
                                                [this] { return (kEpoch + m_clock.nowMs()) / 1000.0; });
        NativeMethod::instance().attach(m_link.appEnd());
        NativeMethod::instance().setConsoleSink({});
        LocalMacMethod::instance().attach(m_link.appEnd());
        auto timer = std::make_unique<ManualTickTimer>();
        m_timer = timer.get();
        m_supervisor = std::make_unique<ConnectionSupervisor>(
            NativeMethod::instance(), LocalMacMethod::instance(), [this] { return kEpoch + m_clock.nowMs(); },
            std::move(timer));
        m_supervisor->init();
    }

    // Connected and heard from: the unit has told its version and its mode. The remembered automatic mode is
    // restored once the unit has reported its mode (which tells its protocol), so a tick between the two
    // reports of a new connection rightly sends nothing yet.
    static bool reporting()
    {
        const Global &g = Global::instance();
        return !g.blueConnectName.empty() && g.fan.version > 0 && g.fan.mode && *g.fan.mode >= 0;
    }

    static void runFor(int realMs)
    {
        QDeadlineTimer deadline(realMs);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    FreshProcess m_process;
    ManualSimClock m_clock;
    SimulatedCpuTemperature m_cpu{m_clock};
    CountedCpuTemperature m_countedCpu{m_cpu};
    FakeBluezProcess m_fake;
    channel::MessageLink m_link;
    std::unique_ptr<BluezRadio> m_radio;
    std::unique_ptr<PluginHost> m_plugin;
    std::unique_ptr<ConnectionSupervisor> m_supervisor;
    ManualTickTimer *m_timer = nullptr;
    bool m_autoCommandInTick = false;
    bool m_debugBefore = false;
    std::vector<std::string> m_log;
};

TEST_F(BluezSoak, AnHourWithBluetoothdRestartsAndLinkDrops)
{
    startSystem();
    std::vector<Fault> faults;
    for (std::int64_t at = kFaultEveryMs; at + kRecoveryLimitMs < kHourMs; at += kFaultEveryMs)
        faults.push_back({faults.size() % 2 == 0, at});

    int ticks = 0;
    int controlledTicks = 0;
    int missed = 0;
    std::int64_t firstMissMs = -1;
    std::int64_t firstReportingMs = -1;
    bool reportingAtLastTick = false;
    std::size_t next = 0;
    while (m_clock.nowMs() < kHourMs) {
        m_clock.advance(kTickMs);
        const std::int64_t now = m_clock.nowMs();
        if (next < faults.size() && now >= faults[next].atMs) {
            if (faults[next].restart) {
                m_fake.stop();
                ASSERT_TRUE(m_fake.start(kFakeArguments)) << m_fake.error().toStdString();
            } else {
                ASSERT_EQ(
                    m_fake.control(QStringLiteral("DropLink"), {QStringLiteral("C0:FF:EE:00:00:01")}).type(),
                    QDBusMessage::ReplyMessage);
            }
            // The loss reaches the supervisor before its next tick.
            QDeadlineTimer lost(5000);
            while (reporting() && !lost.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ++next;
        }
        // A tick counts once the unit was already reporting at the tick before: the unit's first reports of a
        // connection can still carry its previous mode, and the restored automatic mode is sent from the
        // tick after (a known one-tick lag after each connection).
        const bool reportingNow = reporting();
        const bool controlled = reportingNow && reportingAtLastTick;
        reportingAtLastTick = reportingNow;
        m_autoCommandInTick = false;
        const int readsBefore = m_countedCpu.reads();
        ++ticks;
        m_timer->fire();
        // The tick goes on when the plug-in has read the CPU and its answer has crossed the link: wait for the
        // read (a loaded machine may take a while), then let the answer, the tick's commands and the radio run.
        QDeadlineTimer answered(5000);
        while (m_countedCpu.reads() == readsBefore && !answered.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        runFor(kRealMsPerTick);
        if (controlled) {
            ++controlledTicks;
            if (firstReportingMs < 0)
                firstReportingMs = now;
            if (!m_autoCommandInTick && ++missed == 1)
                firstMissMs = now;
        }
        for (std::size_t i = 0; i < next; ++i) {
            Fault &f = faults[i];
            if (f.lostMs < 0 && !reporting())
                f.lostMs = now;
            else if (f.lostMs >= 0 && f.recoveredMs < 0 && reporting())
                f.recoveredMs = now;
        }
    }

    ASSERT_GE(firstReportingMs, 0) << "the unit was never connected";
    EXPECT_LE(firstReportingMs, kRecoveryLimitMs);
    EXPECT_EQ(missed, 0) << "first tick without the automatic command at " << firstMissMs << " ms";
    EXPECT_GT(controlledTicks, ticks * 3 / 4);
    ASSERT_EQ(faults.size(), 11u);
    std::int64_t slowest = 0;
    for (const Fault &f : faults) {
        SCOPED_TRACE(std::string(f.restart ? "bluetoothd restart" : "link drop") + " at " +
                     std::to_string(f.atMs) + " ms");
        ASSERT_GE(f.lostMs, 0) << "the unit was never lost";
        ASSERT_GE(f.recoveredMs, 0) << "never recovered";
        EXPECT_LE(f.recoveredMs - f.atMs, kRecoveryLimitMs);
        slowest = std::max(slowest, f.recoveredMs - f.atMs);
    }
    std::cout << "ticks " << ticks << ", controlled " << controlledTicks << ", slowest recovery " << slowest
              << " ms simulated\n";
}

} // namespace
