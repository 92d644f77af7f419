// The whole system without a window: the runner's assembly of plug-in, simulated radio with the emulated
// units, status menu and application, with every clock injected, so minutes of a run take a moment.
#include "runner/ControlClient.h"
#include "runner/ControlService.h"
#include "runner/HeadlessRun.h"
#include "runner/MetricsServer.h"

#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/core/TemperatureHistory.h"
#include "app/core/UserStore.h"
#include "app/protocol/Const.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "plugin/host/SystemLog.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedWorld.h"
#include "tests/fakes/ManualRunLoop.h"
#include "tests/fakes/ManualTickTimer.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

// A script's side of the control interface: a connection of its own to the session bus, so every call goes
// through the bus as a script's would, and the PropertiesChanged signals it hears.
class ControlCaller : public QObject
{
    Q_OBJECT
public:
    explicit ControlCaller(const QString &address) : m_bus(QDBusConnection::connectToBus(address, kName))
    {
        m_bus.connect(QString::fromLatin1(ControlService::kServiceName),
                      QString::fromLatin1(ControlService::kObjectPath),
                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                      this, SLOT(onChanged(QString, QVariantMap, QStringList)));
    }
    ~ControlCaller() override { QDBusConnection::disconnectFromBus(kName); }

    bool connected() const { return m_bus.isConnected(); }

    // The reply (or error) to one call of the interface, waited for on the event loop.
    QDBusMessage call(const QString &method, const QVariantList &arguments = {},
                      const QString &interface = QString::fromLatin1(ControlService::kInterface))
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(ControlService::kServiceName),
            QString::fromLatin1(ControlService::kObjectPath), interface, method);
        message.setArguments(arguments);
        const QDBusPendingCall pending = m_bus.asyncCall(message);
        QDeadlineTimer deadline(10000);
        while (!pending.isFinished() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return pending.reply();
    }

    QVariantMap properties()
    {
        const QDBusMessage reply =
            call(QStringLiteral("GetAll"), {QString::fromLatin1(ControlService::kInterface)},
                 QStringLiteral("org.freedesktop.DBus.Properties"));
        return reply.arguments().isEmpty() ? QVariantMap()
                                           : qdbus_cast<QVariantMap>(reply.arguments().first());
    }

    std::vector<QVariantMap> changes;

private slots:
    void onChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == QLatin1String(ControlService::kInterface)) {
            changes.push_back(changed);
        }
    }

private:
    static constexpr const char *kName = "control-caller";
    QDBusConnection m_bus;
};

bool succeeded(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

struct Command {
    std::int64_t atMs;
    std::string hex;
};

class HeadlessRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        LogUtil::setSink([this](const std::string &line) {
            console.push_back(line);
            const std::string marker = "  info  cmd ";
            if (auto at = line.find(marker); at != std::string::npos) {
                commands.push_back({clock.nowMs(), line.substr(at + marker.size())});
            }
        });
        SystemLog::setSink([this](const std::string &line) {
            pluginLog.push_back(line);
            pluginLogAt.push_back(clock.nowMs());
        });
    }

    void TearDown() override
    {
        run.reset();
        // A run installs its saved custom curves into the process-wide tables: the next test starts afresh.
        Const::shared() = Const();
        LogUtil::setSink({});
        SystemLog::setSink({});
        RunOptions verbose;
        RunOptions::applyOutput(verbose, false);
        FreshProcess::newRun();
    }

    void start(RunOptions options)
    {
        options.headless = true;
        options.simulate = true;
        RunEnvironment env;
        env.simClock = &clock;
        env.clock = [this] { return clock.nowMs(); };
        env.makeTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            timer = t.get();
            return t;
        };
        env.bleClock = [this] { return static_cast<double>(kEpoch + wallOffsetMs + clock.nowMs()) / 1000.0; };
        env.wallClock = [this] { return kEpoch + wallOffsetMs + clock.nowMs(); };
        env.controlBus = controlBus;
        run = std::make_unique<HeadlessRun>(
            options,
            [this](const std::string &line) {
                lines.push_back(line);
                linesAt.push_back(clock.nowMs());
            },
            env);
        run->start([this] { startupFailed = true; });
        for (int i = 0; i < 1000 && !timer && !startupFailed; ++i) {
            QCoreApplication::processEvents();
        }
    }

    static void drain() { ManualRunLoop::drain(); }

    // Runs the world for ms of simulated time in 100 ms steps, ticking the supervisor every 1.5 s.
    void runFor(std::int64_t ms) { loop.runFor(ms); }
    template <class Pred> bool runUntil(Pred pred, std::int64_t limitMs)
    {
        return loop.runUntil(pred, limitMs);
    }

    std::vector<std::string> commandsSince(std::int64_t atMs) const
    {
        std::vector<std::string> out;
        for (const auto &c : commands) {
            if (c.atMs > atMs) {
                out.push_back(c.hex);
            }
        }
        return out;
    }

    bool logged(const std::string &line) const
    {
        return std::find(pluginLog.begin(), pluginLog.end(), line) != pluginLog.end();
    }

    static bool connected() { return !Global::instance().blueConnectName.empty(); }

    bool consoleHas(const std::string &text) const
    {
        return std::any_of(console.begin(), console.end(),
                           [&text](const std::string &line) { return line.find(text) != std::string::npos; });
    }

    // What an earlier run left: the automatic mode `lastMode` (3 old protocol, 4 new), restored on every
    // connection to `unit`, with the differences 0/3/7.
    static Config rememberedAutomaticMode(const std::string &unit, int lastMode)
    {
        Config config;
        config.docModeDifference = 0;
        config.entertainmentModeDifference = 3;
        config.expertModeDifference = 7;
        config.lastMode = lastMode;
        config.autoModeRestart = true;
        config.blueAutoConnect = true;
        config.blueAutoConnectName = unit;
        return config;
    }

    // Stores the configuration as the next start-up reads it.
    static void storeConfig(const Config &config)
    {
        StorageManager::instance().init();
        StorageManager::instance().setString("KConfig", config.toJsonText());
        StorageManager::resetForTests();
    }

    static constexpr std::int64_t kEpoch = 1'800'000'000'000;

    FreshProcess m_process;
    ManualSimClock clock;
    ManualTickTimer *timer = nullptr;
    ManualRunLoop loop{clock, [this] { return run->world(); }, timer};
    std::unique_ptr<HeadlessRun> run;
    std::vector<std::string> lines;
    std::vector<std::string> console; // every console log line
    std::vector<std::int64_t> linesAt; // simulated time of each status line
    std::vector<Command> commands;
    std::vector<std::string> pluginLog;
    std::vector<std::int64_t> pluginLogAt; // simulated time of each plug-in log line
    // Where the wall clock stands against the simulated time (a clock set back or forward); the supervisor's
    // monotonic clock does not see it.
    std::int64_t wallOffsetMs = 0;
    bool startupFailed = false;
    // The bus of the run's control interface (the session bus when empty).
    std::optional<QDBusConnection> controlBus;
};

TEST_F(HeadlessRunTest, NewProtocolUnitFromStartUpToAutomaticControlAndBack)
{
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.mode = 3;
    start(options);
    ASSERT_FALSE(startupFailed);
    ASSERT_NE(timer, nullptr) << "start-up reached the supervisor";

    // The hold-off: the first 5 s only read the CPU temperature and feed the status menu.
    runFor(4500);
    EXPECT_TRUE(std::any_of(pluginLog.begin(), pluginLog.end(),
                            [](const std::string &l) { return l.rfind("serialNumber ", 0) == 0; }));
    EXPECT_FALSE(connected());
    EXPECT_TRUE(logged("4s connect"));
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("当前模式:设备未连接"), std::string::npos);

    ASSERT_TRUE(runUntil(connected, 20000)) << "the remembered unit in range is connected";
    EXPECT_TRUE(logged("begin connect peer ZelvoraSim-3"));
    auto stored = StorageManager::instance().getString("KConfig");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("\"blueAutoConnectName\":\"ZelvoraSim-3\""), std::string::npos);

    // The first notification asks for power and the three algorithms, before anything else is sent.
    ASSERT_TRUE(runUntil([&] { return commands.size() >= 4; }, 5000));
    EXPECT_EQ(commands[0].hex, "4e000101");
    EXPECT_EQ(commands[1].hex, "810000");
    EXPECT_EQ(commands[2].hex, "820000");
    EXPECT_EQ(commands[3].hex, "830000");

    // Statuses decode; the status menu's automatic choice goes out once the unit has reported, and the unit
    // then reports the automatic mode itself.
    ASSERT_TRUE(runUntil([] { return Global::instance().fan.version == 3; }, 5000));
    ASSERT_TRUE(runUntil([&] { return lines.back().find("当前模式:自动模式") != std::string::npos; }, 10000));
    EXPECT_EQ(Global::instance().fan.mode, 4);
    EXPECT_NE(lines.back().find("环境温度"), std::string::npos);
    EXPECT_GT(Global::instance().fan.power, 0.0);

    // One automatic-mode command per tick.
    const std::int64_t from = clock.nowMs();
    runFor(6000);
    const auto recent = commandsSince(from);
    const auto autoCommands = std::count_if(recent.begin(), recent.end(),
                                            [](const std::string &c) { return c.rfind("84", 0) == 0; });
    EXPECT_EQ(autoCommands, 4);

    // A signal below the minimum: standby, then disconnect.
    const std::string unit = run->world()->peripheral("ZelvoraSim-3");
    run->world()->simulatedRadio().setSignalOverride(unit, -105);
    const std::int64_t weakFrom = clock.nowMs();
    ASSERT_TRUE(runUntil([] { return !connected(); }, 10000));
    const auto weak = commandsSince(weakFrom);
    EXPECT_NE(std::find(weak.begin(), weak.end(), "60000188"), weak.end());
    EXPECT_TRUE(std::any_of(pluginLog.begin(), pluginLog.end(), [](const std::string &l) {
        return l.find("is too lite -100, do disconnect") != std::string::npos;
    }));
    EXPECT_EQ(Global::instance().fan.mode, -1);

    // Back in range: reconnected automatically after the hold-off.
    run->world()->simulatedRadio().setSignalOverride(unit, std::nullopt);
    ASSERT_TRUE(runUntil(connected, 30000));

    // Silence: 10 s without a notification disconnects and resets the status record. The new connection's
    // reads are answered first (the total power comes back), so no reply is on its way when the unit falls
    // silent.
    ASSERT_TRUE(runUntil([] { return Global::instance().fan.version == 3; }, 5000));
    ASSERT_TRUE(runUntil([] { return Global::instance().fan.power > 0.0; }, 5000))
        << "every connection reads the unit's power";
    run->world()->setFault(SimFault::Silent, true, "ZelvoraSim-3");
    const std::int64_t silentFrom = clock.nowMs();
    ASSERT_TRUE(runUntil([] { return !connected(); }, 20000));
    EXPECT_EQ(Global::instance().fan.version, 0);
    // The watchdog's disconnect came on the first tick at least 10 whole seconds after the last
    // notification, which is at most one tick period later.
    const std::int64_t lastHeard = run->supervisor()->state().lastReceiveTime;
    EXPECT_LE(lastHeard, silentFrom);
    std::optional<std::int64_t> droppedAt;
    for (std::size_t i = 0; i < pluginLog.size(); ++i) {
        if (pluginLogAt[i] > silentFrom && pluginLog[i] == "disconnect..." && !droppedAt)
            droppedAt = pluginLogAt[i];
    }
    ASSERT_TRUE(droppedAt);
    EXPECT_GE(*droppedAt - lastHeard, 10000);
    EXPECT_LT(*droppedAt - lastHeard, 10000 + 1500);
}

// The device list's scan button while the unit runs the automatic mode: the scan empties the radio's lists
// and the connected unit no longer advertises, but it keeps cooling; nothing puts it in standby.
TEST_F(HeadlessRunTest, AScanWhileConnectedLeavesTheUnitCoolingInItsMode)
{
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.mode = 3;
    start(options);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.mode == 4; }, 60000));
    for (int scan = 0; scan < 5; ++scan) {
        const std::int64_t from = clock.nowMs();
        NativeMethod::instance().scan();
        runFor(4000);
        SCOPED_TRACE(scan);
        EXPECT_TRUE(connected());
        const auto sent = commandsSince(from);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "60000188"), 0) << "no standby";
        EXPECT_GE(std::count_if(sent.begin(), sent.end(), [](const std::string &c) { return c.rfind("84", 0) == 0; }),
                  2)
            << "the automatic mode keeps driving the unit";
    }
    EXPECT_EQ(Global::instance().fan.mode, 4);
    EXPECT_EQ(run->world()->unit("ZelvoraSim-3")->mode(), CoolingUnit::Mode::Automatic);
    EXPECT_FALSE(std::any_of(pluginLog.begin(), pluginLog.end(),
                             [](const std::string &l) { return l.find("do disconnect") != std::string::npos; }));
}

// A unit that sends only garbled or cut-off frames is as silent as a mute one: it is dropped 10 s after its
// last readable report, its readings stop showing as current after 3 s, and the second drop raises the alert.
TEST_F(HeadlessRunTest, AUnitThatSendsOnlyGarbageIsDroppedAsSilent)
{
    for (const SimFault fault : {SimFault::Garbled, SimFault::Short}) {
        SCOPED_TRACE(fault == SimFault::Garbled ? "garbled" : "short");
        run.reset();
        lines.clear();
        console.clear();
        timer = nullptr;
        Global::resetForTests();
        StorageManager::resetForTests();
        RunOptions options;
        options.connectName = "ZelvoraSim-3";
        start(options);
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.version == 3; }, 60000));
        runFor(3000);
        ASSERT_NE(Global::instance().fan.hotTemp, 0);
        ASSERT_NE(lines.back().find("水温" + std::to_string(Global::instance().fan.hotTemp) + "°"), std::string::npos);

        run->world()->setFault(fault, true, "ZelvoraSim-3");
        const std::int64_t from = clock.nowMs();
        runFor(5000);
        EXPECT_TRUE(connected()) << "not yet 10 s";
        EXPECT_NE(lines.back().find("水温0°"), std::string::npos) << lines.back() << ": no reading shown as current";
        EXPECT_EQ(run->control()->status().waterTemperature, 0);
        ASSERT_TRUE(runUntil([] { return !connected(); }, 15000)) << "dropped as silent";
        EXPECT_LE(clock.nowMs() - from, 10000 + 2 * ConnectionSupervisor::kTickMs);
        EXPECT_GE(run->supervisor()->state().silenceDrops, 1);
        ASSERT_TRUE(runUntil(
            [this] {
                return std::any_of(console.begin(), console.end(), [](const std::string &l) {
                    return l.find("alert unit-silent: ") != std::string::npos;
                });
            },
            120000));
    }
}

// Writes that keep failing: every link ends at its first write and is made again. The reason is told once
// for the episode, the third failed link in a row raises the write-errors alert, and a link that holds ends
// the episode.
TEST_F(HeadlessRunTest, WritesThatKeepFailingAreExplainedOnceAndRaiseTheirAlert)
{
    // The automatic mode writes on every tick, so every link meets a write.
    Config config;
    config.lastMode = 4;
    config.autoModeRestart = true;
    storeConfig(config);
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.mode = 3;
    start(options);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.mode == 4; }, 60000));
    const auto count = [this](const std::vector<std::string> &log, const std::string &part) {
        return std::count_if(log.begin(), log.end(),
                             [&part](const std::string &l) { return l.find(part) != std::string::npos; });
    };

    run->world()->setFault(SimFault::WriteErrors, true, "ZelvoraSim-3");
    ASSERT_TRUE(runUntil([&] { return count(console, "alert write-errors: ") > 0; }, 120000));
    EXPECT_EQ(count(console, "alert write-errors: writes to the unit failed on 3 links in a row"), 1);
    EXPECT_GE(run->supervisor()->state().writeFailedLinks, 3);
    EXPECT_EQ(count(pluginLog, "link to the unit dropped: write failed: "), 1) << "told once per episode";
    runFor(1500);
    EXPECT_TRUE(run->control()->activeAlerts().contains(QStringLiteral("write-errors")));
    runFor(30000);
    EXPECT_EQ(count(console, "alert write-errors: "), 1) << "one notice for the episode";
    EXPECT_EQ(count(pluginLog, "link to the unit dropped: write failed: "), 1);

    // Writes work again: the link holds, the episode and the alert end.
    run->world()->setFault(SimFault::WriteErrors, false, "ZelvoraSim-3");
    ASSERT_TRUE(runUntil([this] { return run->supervisor()->state().writeFailedLinks == 0; }, 90000));
    EXPECT_TRUE(connected());
    runFor(1500);
    EXPECT_FALSE(run->control()->activeAlerts().contains(QStringLiteral("write-errors")));
}

TEST_F(HeadlessRunTest, SavedCustomCurvesDriveTheUnitFromTheFirstCommandAfterARestart)
{
    // The automatic mode on the custom scheme was applied in an earlier run; no screen is opened in this one.
    Config config = rememberedAutomaticMode("ZelvoraSim-3", 4);
    config.modeIndex = 0;
    config.schemeIndex = 2;
    config.waterScheme = 2;
    config.fanScheme = 2;
    // Flat curves, so every CPU temperature of the run asks the same: difference 15, pump 60, fan 70.
    config.diffCtl = std::make_shared<std::vector<int>>(10, 15);
    config.waterPowerCtl = std::make_shared<std::vector<int>>(10, 60);
    config.fanPowerCtl = std::make_shared<std::vector<int>>(10, 70);
    storeConfig(config);

    start(RunOptions{});
    ASSERT_TRUE(runUntil(connected, 20000));
    ASSERT_TRUE(runUntil([&] { return commandsSince(0).size() >= 8; }, 10000));
    std::vector<std::string> automatic;
    for (const auto &c : commandsSince(0)) {
        if (c.rfind("84", 0) == 0)
            automatic.push_back(c);
    }
    ASSERT_FALSE(automatic.empty());
    for (const auto &c : automatic)
        EXPECT_EQ(c, "840002010f02003c0000020046000004001e0000");
}

TEST_F(HeadlessRunTest, WithoutACpuReadingTheChosenAutomaticModeStartsAtFullCoolingAndHolds)
{
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.mode = 3;
    start(options);
    ASSERT_NE(timer, nullptr);
    // A machine whose CPU temperature cannot be read.
    run->world()->simulatedCpu().setFailing(true);

    ASSERT_TRUE(runUntil(connected, 20000));
    // The choice goes out with the first status line that carries the unit's mode.
    std::size_t reported = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].find("当前模式:设备未连接") == std::string::npos) {
                    reported = i;
                    return true;
                }
            }
            return false;
        },
        10000));
    const std::int64_t chosenAt = linesAt[reported];
    runFor(1500);
    const auto first = std::find_if(commands.begin(), commands.end(),
                                    [](const Command &c) { return c.hex.rfind("84", 0) == 0; });
    ASSERT_NE(first, commands.end()) << "an automatic-mode command";
    EXPECT_LE(first->atMs - chosenAt, 1500) << "within one tick of the choice";
    // The in-memory configuration: difference scheme row 0 at its hottest step (5), pump and fan 42.
    EXPECT_EQ(first->hex, "840002010502002a000002002a000004001e0000");

    // The unit enters the automatic mode and the failsafe keeps it there, and the status lines say why.
    runFor(9000);
    EXPECT_NE(lines.back().find("当前模式:自动模式"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("无CPU温度读数,全力制冷"), std::string::npos) << lines.back();
    EXPECT_EQ(Global::instance().fan.mode, 4);
    const auto held = commandsSince(clock.nowMs() - 6000);
    EXPECT_EQ(std::count(held.begin(), held.end(), "840002010502002a000002002a000004001e0000"), 4);
}

TEST_F(HeadlessRunTest, OldProtocolUnitSwitchesModesAtMostEverySixSeconds)
{
    // The automatic mode applied earlier on this old unit, and restored after every connection.
    storeConfig(rememberedAutomaticMode("ZelvoraSim-0", 3));

    start(RunOptions{});
    ASSERT_TRUE(runUntil(connected, 20000));
    ASSERT_TRUE(runUntil([&] { return commands.size() >= 4; }, 5000));
    // The connection itself applies the mode once more; from the first tick on, the tick paces it.
    runFor(2000);
    const std::int64_t from = clock.nowMs();
    runFor(30000);
    std::vector<std::int64_t> switches;
    for (const auto &c : commands) {
        if (c.atMs >= from && c.hex.size() == 34 && c.hex[0] == '4' && c.hex[1] <= '2') {
            switches.push_back(c.atMs);
        }
    }
    ASSERT_GE(switches.size(), 3u);
    for (std::size_t i = 1; i < switches.size(); ++i) {
        EXPECT_GE(switches[i] - switches[i - 1], 6000) << "switch " << i << " at " << switches[i];
    }
    EXPECT_EQ(Global::instance().fan.version, 0);
}

TEST_F(HeadlessRunTest, SettingTheWallClockBackOrForwardChangesNoDuration)
{
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    start(options);
    ASSERT_NE(timer, nullptr);

    // Set back by three hours during the hold-off: the hold-off still ends 5 s after start-up.
    runFor(1500);
    wallOffsetMs = -3 * 3600 * 1000;
    ASSERT_TRUE(runUntil(connected, 30000)) << "the hold-off did not stretch";

    // Set forward by three hours while the unit notifies: it stays connected.
    ASSERT_TRUE(runUntil([] { return Global::instance().fan.version == 3; }, 5000));
    wallOffsetMs = 3 * 3600 * 1000;
    const std::int64_t from = clock.nowMs();
    runFor(20000);
    EXPECT_TRUE(connected());
    for (std::size_t i = 0; i < pluginLog.size(); ++i)
        EXPECT_FALSE(pluginLogAt[i] >= from && pluginLog[i] == "disconnect...")
            << "dropped at " << pluginLogAt[i];

    // And a silent unit is still dropped after 10 s, wherever the wall clock stands.
    wallOffsetMs = -6 * 3600 * 1000;
    run->world()->setFault(SimFault::Silent, true, "ZelvoraSim-3");
    const std::int64_t silentFrom = clock.nowMs();
    ASSERT_TRUE(runUntil([] { return !connected(); }, 20000));
    EXPECT_LT(clock.nowMs() - silentFrom, 13000);
}

} // namespace

namespace
{

std::string scrapeMetrics(std::uint16_t port)
{
    httplib::Client client("127.0.0.1", port);
    auto reply = client.Get("/metrics");
    if (!reply || reply->status != 200) {
        return {};
    }
    return reply->body;
}

std::string metricValue(const std::string &text, const std::string &name)
{
    const auto at = text.find("\n" + name + " ");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + name.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// The emulated unit's faults drive the alerts end to end: a unit that goes silent twice, then one that stays
// out of reach. Each alert is one log line and shows on the control interface and in the metrics while it
// lasts; the unit's return is a second line.
TEST_F(HeadlessRunTest, TheUnitsFaultsRaiseOneAlertEachAndItsReturnIsTold)
{
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.sim.weakRssi = -110;
    options.metricsListen = MetricsAddress{};
    start(options);
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(run->metrics(), nullptr);
    const auto alertMetric = [this](const char *alert) {
        return metricValue(scrapeMetrics(run->metrics()->port()),
                           std::string("zelvora_alert_active{alert=\"") + alert + "\"}");
    };
    const auto alertLines = [this](const std::string &head) {
        return std::count_if(console.begin(), console.end(), [&head](const std::string &line) {
            return line.find(head) != std::string::npos;
        });
    };
    const auto active = [this] { return run->control()->activeAlerts(); };

    ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.version == 3; }, 30000));
    runFor(3000);
    EXPECT_EQ(alertLines("alert "), 0) << "nothing is alerted on the way up";
    EXPECT_TRUE(active().isEmpty());

    // Silent: the watchdog drops the unit, it is taken up again, and drops it a second time.
    run->world()->setFault(SimFault::Silent, true, "ZelvoraSim-3");
    ASSERT_TRUE(runUntil([&] { return alertLines("alert unit-silent: ") > 0; }, 120000));
    EXPECT_EQ(run->supervisor()->state().silenceDrops, 2);
    EXPECT_EQ(alertLines("alert unit-lost"), 0) << "taken up again within 30 s";
    runFor(1500);
    EXPECT_TRUE(active().contains(QStringLiteral("unit-silent")));
    run->world()->setFault(SimFault::Silent, false, "ZelvoraSim-3");
    ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.version == 3; }, 30000));

    // Out of reach: dropped and not taken up again; lost after 30 s, and told once.
    run->world()->setFault(SimFault::WeakSignal, true, "ZelvoraSim-3");
    ASSERT_TRUE(runUntil([] { return !connected(); }, 10000));
    const std::int64_t droppedAt = clock.nowMs();
    ASSERT_TRUE(runUntil([&] { return alertLines("alert unit-lost: ") > 0; }, 60000));
    EXPECT_GE(clock.nowMs() - droppedAt, 30000);
    EXPECT_LT(clock.nowMs() - droppedAt, 30000 + 2 * ConnectionSupervisor::kTickMs);
    runFor(1500);
    EXPECT_TRUE(active().contains(QStringLiteral("unit-lost")));
    EXPECT_EQ(alertMetric("unit-lost"), "1");
    runFor(60000);
    EXPECT_EQ(alertLines("alert unit-lost: "), 1);

    // Back in reach: the second notice, and the alert is gone.
    run->world()->setFault(SimFault::WeakSignal, false, "ZelvoraSim-3");
    ASSERT_TRUE(
        runUntil([&] { return alertLines("alert unit-lost over: the unit is connected again") > 0; }, 30000));
    EXPECT_TRUE(connected());
    runFor(1500);
    EXPECT_FALSE(active().contains(QStringLiteral("unit-lost")));
    EXPECT_EQ(alertMetric("unit-lost"), "0");
    EXPECT_EQ(alertLines("alert unit-silent: "), 1) << "one line per alert";
}

TEST_F(HeadlessRunTest, MetricsFollowTheSimulatedUnitWhileItRuns)
{
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.mode = 3;
    options.metricsListen = MetricsAddress{}; // loopback, any free port
    start(options);
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(run->metrics(), nullptr);
    const std::uint16_t port = run->metrics()->port();
    ASSERT_NE(port, 0);

    // Served before any unit is there.
    std::string text = scrapeMetrics(port);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(metricValue(text, "zelvora_unit_connected"), "0");
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");

    ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.envTemp > 0; }, 60000));
    runFor(3000);
    text = scrapeMetrics(port);
    EXPECT_EQ(metricValue(text, "zelvora_unit_connected"), "1");
    const Fan &fan = Global::instance().fan;
    EXPECT_EQ(metricValue(text, "zelvora_ambient_temperature_celsius"), std::to_string(fan.envTemp));
    EXPECT_EQ(metricValue(text, "zelvora_plate_temperature_celsius{plate=\"left\"}"),
              std::to_string(fan.letftPanelTemp));
    EXPECT_EQ(metricValue(text, "zelvora_mode"), std::to_string(*fan.mode));
    ASSERT_TRUE(fan.cpuTemp);
    EXPECT_NEAR(std::stod(metricValue(text, "zelvora_cpu_temperature_celsius")), *fan.cpuTemp, 1e-9);

    // The values follow the run.
    const double before = *fan.cpuTemp;
    ASSERT_TRUE(
        runUntil([before] { return Global::instance().fan.cpuTemp.value_or(before) != before; }, 60000));
    runFor(1500);
    EXPECT_NEAR(std::stod(metricValue(scrapeMetrics(port), "zelvora_cpu_temperature_celsius")),
                *Global::instance().fan.cpuTemp, 1e-9);
}

TEST_F(HeadlessRunTest, MetricsBeyondLoopbackAreServedOnlyWhenMadePublicAndWithAWarning)
{
    std::vector<std::string> log;
    LogUtil::setSink([&log](const std::string &line) { log.push_back(line); });
    const auto warned = [&log] {
        return std::any_of(log.begin(), log.end(), [](const std::string &line) {
            return line.find("metrics: warning: 0.0.0.0 is not loopback") != std::string::npos;
        });
    };
    RunOptions options;
    options.metricsListen = MetricsAddress::parse(QStringLiteral("0.0.0.0:0"));
    ASSERT_TRUE(options.metricsListen);
    start(options);
    EXPECT_TRUE(startupFailed) << "every interface, not asked for";
    EXPECT_EQ(run->metrics(), nullptr);
    EXPECT_FALSE(warned());

    run.reset();
    startupFailed = false;
    options.metricsPublic = true;
    start(options);
    EXPECT_FALSE(startupFailed);
    ASSERT_NE(run->metrics(), nullptr);
    EXPECT_FALSE(scrapeMetrics(run->metrics()->port()).empty());
    EXPECT_TRUE(warned());
}

TEST_F(HeadlessRunTest, HistoryOfARunIsKeptInItsFileForTheNext)
{
    const QString file = m_process.filePath(QStringLiteral("history.bin"));
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.historyFile = file;
    start(options);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(runUntil(connected, 60000));
    runFor(15000);
    const std::size_t recorded = run->temperatureHistory().size();
    ASSERT_GE(recorded, 10u);
    const HistorySample last = run->temperatureHistory().at(recorded - 1);
    EXPECT_LE(last.time, kEpoch + clock.nowMs());
    EXPECT_GT(last.time, kEpoch + clock.nowMs() - 3000);
    run.reset();
    ASSERT_TRUE(QFile::exists(file));

    // The next run starts with a history of its own: what it holds came from the file.
    timer = nullptr;
    start(options);
    EXPECT_EQ(run->temperatureHistory().size(), recorded);
    EXPECT_EQ(run->temperatureHistory().at(recorded - 1), last);
}

TEST_F(HeadlessRunTest, ASettingsFolderThatCannotBeWrittenStopsNoCooling)
{
    // A plain file stands where the configuration folder belongs: nothing can be created or written there.
    QFile blocker(m_process.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_process.setEnv("XDG_CONFIG_HOME", m_process.filePath(QStringLiteral("blocker/config")).toUtf8());
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.mode = 3;
    start(options);
    ASSERT_FALSE(startupFailed);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(consoleHas("settings are kept in memory for this run only"));
    EXPECT_TRUE(consoleHas("--connect ZelvoraSim-3: the unit is used for this run but not remembered"));
    ASSERT_TRUE(runUntil(connected, 60000));
    runFor(6000);
    EXPECT_FALSE(lines.empty());
    EXPECT_FALSE(commandsSince(0).empty()) << "the unit is driven";
}

// The journal's run and the verbose one over the same steady state: the simulated unit under automatic
// control of a CPU held at 50 °C, after the unit's temperatures have settled.
class HeadlessOutputTest : public HeadlessRunTest
{
protected:
    void startSteady(bool journal)
    {
        RunOptions options;
        options.connectName = "ZelvoraSim-3";
        options.mode = 3;
        RunOptions::applyOutput(options, journal);
        start(options);
        ASSERT_FALSE(startupFailed);
        ASSERT_NE(timer, nullptr);
        run->world()->simulatedCpu().hold(50.0);
        ASSERT_TRUE(runUntil(connected, 30000));
        ASSERT_TRUE(runUntil([] { return Global::instance().fan.mode == 4; }, 20000));
        runFor(10 * 60'000);
    }

    // What was written from `from` on: status lines, console lines and plug-in log lines.
    struct Written {
        std::vector<std::int64_t> statusAt;
        std::vector<std::string> console;
        std::vector<std::string> pluginLog;
    };
    Written since(std::int64_t from, std::size_t consoleFrom) const
    {
        Written w;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (linesAt[i] >= from)
                w.statusAt.push_back(linesAt[i]);
        }
        w.console.assign(console.begin() + static_cast<std::ptrdiff_t>(consoleFrom), console.end());
        for (std::size_t i = 0; i < pluginLog.size(); ++i) {
            if (pluginLogAt[i] >= from)
                w.pluginLog.push_back(pluginLog[i]);
        }
        return w;
    }
};

TEST_F(HeadlessOutputTest, UnderTheJournalASteadyRunPrintsOneStatusLineAMinuteAndNoDiagnostics)
{
    startSteady(true);
    const std::int64_t from = clock.nowMs();
    const std::size_t consoleFrom = console.size();
    runFor(20 * 60'000);
    const Written w = since(from, consoleFrom);

    // Twenty minutes, one line a minute: 20 (21 when the first falls right at the start).
    EXPECT_GE(w.statusAt.size(), 19u);
    EXPECT_LE(w.statusAt.size(), 21u);
    for (std::size_t i = 1; i < w.statusAt.size(); ++i) {
        EXPECT_GE(w.statusAt[i] - w.statusAt[i - 1], StatusLineGate::kQuietPeriodMs) << "line " << i;
    }
    // The unit is still under automatic control, but neither the commands nor the supervisor's and the
    // protocol's lines are written.
    EXPECT_EQ(Global::instance().fan.mode, 4);
    EXPECT_TRUE(connected());
    EXPECT_TRUE(w.console.empty()) << w.console.front();
    EXPECT_TRUE(w.pluginLog.empty()) << w.pluginLog.front();

    // The control interface has the current line all the time, printed or not.
    run->world()->simulatedCpu().hold(50.4);
    const std::size_t printed = lines.size();
    runFor(3000);
    EXPECT_EQ(lines.size(), printed) << "a change below a degree prints nothing";
    ASSERT_NE(run->control(), nullptr);
    EXPECT_NE(run->control()->status().statusLine.toStdString().find("50.4°"), std::string::npos);
    EXPECT_EQ(lines.back().find("50.4°"), std::string::npos);

    // What a user notices is printed at once: a whole degree, the mode, the connection.
    run->world()->simulatedCpu().hold(52.0);
    runFor(3000);
    ASSERT_GT(lines.size(), printed);
    EXPECT_NE(lines.back().find("52.0°"), std::string::npos);
    const std::size_t beforeStandby = lines.size();
    run->supervisor()->toggleStandby();
    runFor(3000);
    EXPECT_GT(lines.size(), beforeStandby);
    EXPECT_NE(lines.back().find("设备未连接"), std::string::npos);
}

TEST_F(HeadlessOutputTest, VerboseRunPrintsEveryUpdateAndEveryLineAsBefore)
{
    startSteady(false);
    const std::int64_t from = clock.nowMs();
    const std::size_t consoleFrom = console.size();
    runFor(60'000);
    const Written w = since(from, consoleFrom);

    // A status line every tick, the commands on the console as "log   info  cmd …" and the supervisor's and
    // the decoder's lines in the plug-in log.
    EXPECT_GE(w.statusAt.size(), 40u);
    EXPECT_TRUE(std::any_of(w.console.begin(), w.console.end(),
                            [](const std::string &l) { return l.rfind("log   info  cmd 84", 0) == 0; }));
    for (const char *line : {"hold on mode false", "global fans current mode  4"}) {
        EXPECT_NE(std::find(w.pluginLog.begin(), w.pluginLog.end(), line), w.pluginLog.end()) << line;
    }
    EXPECT_TRUE(std::any_of(w.pluginLog.begin(), w.pluginLog.end(),
                            [](const std::string &l) { return l.rfind("recv fans data ", 0) == 0; }));
}

// The control interface of the running instance, called over the session bus.
class HeadlessControlTest : public HeadlessRunTest
{
protected:
    // Starts the run and waits until it owns the interface's name on the bus.
    void startControlled(RunOptions options)
    {
        ASSERT_TRUE(bus.start()) << "dbus-daemon";
        caller = std::make_unique<ControlCaller>(bus.address());
        controlBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("control-service"));
        ASSERT_TRUE(caller->connected());
        start(options);
        ASSERT_FALSE(startupFailed);
        ASSERT_NE(timer, nullptr);
        ASSERT_NE(run->control(), nullptr);
        QDeadlineTimer deadline(10000);
        while (!run->control()->ownsName() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        ASSERT_TRUE(run->control()->ownsName());
    }

    CoolingUnit &unit(const std::string &name) { return *run->world()->unit(name); }

    // Whether a PropertiesChanged carried `value` for `property`.
    bool announced(const char *property, const QVariant &value) const
    {
        return std::any_of(caller->changes.begin(), caller->changes.end(), [&](const QVariantMap &changed) {
            return changed.contains(QLatin1String(property)) &&
                   changed.value(QLatin1String(property)) == value;
        });
    }

    void TearDown() override
    {
        HeadlessRunTest::TearDown();
        caller.reset();
    }

    PrivateSessionBus bus;
    std::unique_ptr<ControlCaller> caller;
};

TEST_F(HeadlessControlTest, SetModeDrivesTheUnitAndThePropertiesFollowIt)
{
    // The manual modes' temperature differences, as the settings screens store them.
    Config config;
    config.docModeDifference = 0;
    config.entertainmentModeDifference = 3;
    config.expertModeDifference = 7;
    storeConfig(config);
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    startControlled(options);

    // Chosen before any unit is connected: refused with the reason, and nothing goes out later behind the
    // caller's back.
    const QDBusMessage early = caller->call(QStringLiteral("SetMode"), {QStringLiteral("expert")});
    ASSERT_EQ(early.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(early.errorName().toStdString(), ControlService::kNotConnected);
    EXPECT_EQ(early.errorMessage(), QStringLiteral("no unit is connected; expert mode not sent"));
    ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.version == 3; }, 60000));
    runFor(3000);
    EXPECT_NE(unit("ZelvoraSim-3").mode(), CoolingUnit::Mode::Expert);
    const QDBusMessage expert = caller->call(QStringLiteral("SetMode"), {QStringLiteral("expert")});
    ASSERT_TRUE(succeeded(expert));
    EXPECT_EQ(expert.arguments().value(0).toString(), QStringLiteral("expert mode sent to the unit"));
    ASSERT_TRUE(runUntil([this] { return unit("ZelvoraSim-3").mode() == CoolingUnit::Mode::Expert; }, 60000));
    ASSERT_TRUE(runUntil([] { return Global::instance().fan.mode == 3; }, 10000));
    // Right after a status update, before the unit says anything new: the properties are what it carried.
    const std::size_t seen = lines.size();
    ASSERT_TRUE(runUntil([&] { return lines.size() > seen; }, 3000));

    QVariantMap properties = caller->properties();
    const Fan &fan = Global::instance().fan;
    EXPECT_TRUE(properties.value(QStringLiteral("Connected")).toBool());
    EXPECT_EQ(properties.value(QStringLiteral("UnitName")).toString(), QStringLiteral("ZelvoraSim-3"));
    EXPECT_EQ(properties.value(QStringLiteral("Mode")).toInt(), 3);
    EXPECT_EQ(properties.value(QStringLiteral("ModeName")).toString(), QStringLiteral("专家模式"));
    EXPECT_EQ(properties.value(QStringLiteral("StatusLine")).toString().toStdString(), lines.back());
    EXPECT_EQ(properties.value(QStringLiteral("AmbientTemperature")).toInt(), fan.envTemp);
    EXPECT_EQ(properties.value(QStringLiteral("WaterTemperature")).toInt(), fan.hotTemp);
    EXPECT_EQ(properties.value(QStringLiteral("LeftPlateTemperature")).toInt(), fan.letftPanelTemp);
    EXPECT_EQ(properties.value(QStringLiteral("RightPlateTemperature")).toInt(), fan.rightPanelTemp);
    EXPECT_EQ(properties.value(QStringLiteral("PlateTemperature")).toInt(), fan.panelTemp);
    EXPECT_EQ(properties.value(QStringLiteral("PumpPower")).toInt(), fan.waterPower);
    EXPECT_EQ(properties.value(QStringLiteral("FanPower")).toInt(), fan.fanPower);
    EXPECT_DOUBLE_EQ(properties.value(QStringLiteral("TotalPower")).toDouble(), fan.power);
    ASSERT_TRUE(fan.cpuTemp);
    EXPECT_DOUBLE_EQ(properties.value(QStringLiteral("CpuTemperature")).toDouble(), *fan.cpuTemp);
    EXPECT_TRUE(properties.value(QStringLiteral("CpuNote")).toString().isEmpty());
    EXPECT_TRUE(properties.contains(QStringLiteral("ActiveAlerts")));
    EXPECT_TRUE(properties.value(QStringLiteral("ActiveAlerts")).toStringList().isEmpty());

    // Each word reaches the unit through the status menu's path; the unit's report comes back as Mode.
    struct Case {
        const char *word;
        CoolingUnit::Mode mode;
        int reported;
    };
    const Case cases[] = {{"entertainment", CoolingUnit::Mode::Entertainment, 2},
                          {"doc", CoolingUnit::Mode::Document, 1},
                          {"auto", CoolingUnit::Mode::Automatic, 4},
                          {"expert", CoolingUnit::Mode::Expert, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        const std::int64_t from = clock.nowMs();
        ASSERT_TRUE(succeeded(caller->call(QStringLiteral("SetMode"), {QString::fromLatin1(c.word)})));
        EXPECT_FALSE(commandsSince(from - 1).empty()) << "sent at once, while the unit is connected";
        ASSERT_TRUE(runUntil([&] { return unit("ZelvoraSim-3").mode() == c.mode; }, 10000));
        ASSERT_TRUE(runUntil([&] { return announced("Mode", c.reported); }, 10000));
        EXPECT_EQ(caller->properties().value(QStringLiteral("Mode")).toInt(), c.reported);
        caller->changes.clear();
    }

    // At most one PropertiesChanged per status update, and only with what changed.
    const std::size_t linesBefore = lines.size();
    caller->changes.clear();
    runFor(15000);
    drain();
    const std::size_t updates = lines.size() - linesBefore;
    EXPECT_GE(updates, 9u);
    EXPECT_LE(caller->changes.size(), updates);
    for (const QVariantMap &changed : caller->changes) {
        EXPECT_FALSE(changed.isEmpty());
        EXPECT_FALSE(changed.contains(QStringLiteral("UnitName"))) << "the unit stayed the same";
    }
}

TEST_F(HeadlessControlTest, InvalidCallsGetAClearErrorAndTheRunGoesOn)
{
    startControlled(RunOptions());
    runFor(6000);

    struct Case {
        const char *method;
        QVariantList arguments;
        const char *error;
        const char *message; // a part of the error text
    };
    const Case cases[] = {
        {"SetMode",
         {QStringLiteral("turbo")},
         ControlService::kInvalidArgs,
         "SetMode takes doc, entertainment, expert or auto, not \"turbo\""},
        {"SetMode", {QStringLiteral("Expert")}, ControlService::kInvalidArgs, "not \"Expert\""},
        {"SetMode", {QString()}, ControlService::kInvalidArgs, "not \"\""},
        // Echoed arguments are cut short and their control characters escaped.
        {"SetMode", {QString(1 << 20, QLatin1Char('x'))}, ControlService::kInvalidArgs, "… (1048576 characters)"},
        {"SetMode", {QStringLiteral("\x1b]0;owned\x07\n")}, ControlService::kInvalidArgs,
         "not \"\\x1b]0;owned\\x07\\x0a\""},
        {"Connect",
         {QStringLiteral("Unit\x1b[2J") + QString(500, QLatin1Char('y'))},
         ControlService::kUnknownUnit,
         "no unit named \"Unit\\x1b[2J"},
        {"SetMode", {3}, "org.freedesktop.DBus.Error.UnknownMethod", "SetMode"},
        {"SetMode", {}, "org.freedesktop.DBus.Error.UnknownMethod", "SetMode"},
        {"Connect", {QString()}, ControlService::kInvalidArgs, "Connect needs a unit name"},
        {"Connect", {QStringLiteral("  ")}, ControlService::kInvalidArgs, "Connect needs a unit name"},
        {"Connect",
         {QStringLiteral("NoSuchUnit")},
         ControlService::kUnknownUnit,
         "no unit named \"NoSuchUnit\" was found by the last scan"},
        {"Disconnect", {}, ControlService::kNotConnected, "no unit is connected"},
        {"Disconnect", {QStringLiteral("extra")}, "org.freedesktop.DBus.Error.UnknownMethod", "Disconnect"},
        {"Reboot", {}, "org.freedesktop.DBus.Error.UnknownMethod", "Reboot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        const QDBusMessage reply = caller->call(QString::fromLatin1(c.method), c.arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName().toStdString(), c.error);
        EXPECT_NE(reply.errorMessage().indexOf(QString::fromUtf8(c.message)), -1)
            << reply.errorMessage().left(300).toStdString();
        EXPECT_LT(reply.errorMessage().size(), 200) << "a short reply, whatever was sent";
        for (const QChar ch : reply.errorMessage()) {
            EXPECT_GE(ch.unicode(), 0x20) << "no control character in an error";
        }
    }
    // Nothing was sent and the run still answers.
    EXPECT_TRUE(commandsSince(0).empty());
    EXPECT_FALSE(caller->properties().value(QStringLiteral("Connected")).toBool());
    runFor(3000);
    EXPECT_FALSE(connected());
}

TEST_F(HeadlessControlTest, ConnectDisconnectAndStandbyTakeTheDeviceListsAndHomePagesPaths)
{
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    startControlled(options);
    ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.version == 3; }, 60000));

    ASSERT_TRUE(succeeded(caller->call(QStringLiteral("Disconnect"))));
    ASSERT_TRUE(runUntil([] { return !connected(); }, 5000));

    // Another unit the scan found, as the device list connects it; it becomes the remembered one.
    ASSERT_TRUE(succeeded(caller->call(QStringLiteral("Connect"), {QStringLiteral("ZelvoraSim-0")})));
    ASSERT_TRUE(runUntil([] { return Global::instance().blueConnectName == "ZelvoraSim-0"; }, 10000));
    ASSERT_TRUE(runUntil([&] { return announced("UnitName", QStringLiteral("ZelvoraSim-0")); }, 5000));
    EXPECT_TRUE(announced("Connected", true));

    // Standby: the standby command reaches the unit, which is let go and not taken up again.
    const std::int64_t from = clock.nowMs();
    ASSERT_TRUE(succeeded(caller->call(QStringLiteral("Standby"))));
    const auto sent = commandsSince(from - 1);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "60000188"), sent.end());
    ASSERT_TRUE(runUntil([] { return !connected(); }, 5000));
    EXPECT_EQ(unit("ZelvoraSim-0").mode(), CoolingUnit::Mode::Standby);
    // Asked again, it stays in standby (the home page's control would toggle it back on).
    ASSERT_TRUE(succeeded(caller->call(QStringLiteral("Standby"))));
    runFor(20000);
    EXPECT_FALSE(connected());
    EXPECT_TRUE(run->supervisor()->holdOn());
    EXPECT_FALSE(caller->properties().value(QStringLiteral("Connected")).toBool());
}

TEST_F(HeadlessControlTest, WithoutACpuReadingTheTemperatureIsNotANumberAndTheNoteSaysWhy)
{
    startControlled(RunOptions());
    runFor(3000);
    QVariantMap properties = caller->properties();
    ASSERT_FALSE(properties.isEmpty());
    EXPECT_FALSE(std::isnan(properties.value(QStringLiteral("CpuTemperature")).toDouble()));
    EXPECT_TRUE(properties.value(QStringLiteral("CpuNote")).toString().isEmpty());

    run->world()->simulatedCpu().setFailing(true);
    // The note is announced along with the temperature that is no longer a number.
    const auto noted = [&] {
        return std::any_of(caller->changes.begin(), caller->changes.end(), [](const QVariantMap &changed) {
            return !changed.value(QStringLiteral("CpuNote")).toString().isEmpty() &&
                   std::isnan(changed.value(QStringLiteral("CpuTemperature"), 0.0).toDouble());
        });
    };
    ASSERT_TRUE(runUntil(noted, 10000));
    drain();
    properties = caller->properties();
    EXPECT_TRUE(std::isnan(properties.value(QStringLiteral("CpuTemperature")).toDouble()));
    const QString note = properties.value(QStringLiteral("CpuNote")).toString();
    EXPECT_FALSE(note.isEmpty());
    // The status line shows the note where the temperature stood.
    EXPECT_TRUE(
        properties.value(QStringLiteral("StatusLine")).toString().startsWith(note + QStringLiteral(" | ")));
    // `zelvora status --json` gives null, not a number JSON does not have.
    const QJsonObject json = QJsonDocument::fromJson(ControlClient::statusJson(properties)).object();
    EXPECT_TRUE(json.value(QLatin1String("cpuTemperature")).isNull());
    EXPECT_EQ(json.value(QLatin1String("cpuNote")).toString(), note);
    EXPECT_EQ(json.value(QLatin1String("mode")).toInt(), -1);
    EXPECT_TRUE(json.value(QLatin1String("activeAlerts")).isArray());
}

} // namespace

#include "HeadlessRunTest.moc"

namespace
{

// What the command line prints from the bus (an instance's error or answer) reaches no terminal as a control
// sequence: escapes, bells and carriage returns are spelled out; line breaks and other text stay.
TEST(ControlClientText, ControlCharactersAreSpelledOutBeforePrinting)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("expert mode sent to the unit"), QStringLiteral("expert mode sent to the unit")},
        {QStringLiteral("\x1b[2J\x1b]0;title\x07"), QStringLiteral("\\x1b[2J\\x1b]0;title\\x07")},
        {QStringLiteral("a\rb\tc\nd"), QStringLiteral("a\\x0db\\x09c\nd")},
        {QString(QChar(0x9b)) + QStringLiteral("31m"), QStringLiteral("\\x9b31m")},
        {QStringLiteral("水温 \x7f"), QStringLiteral("水温 \\x7f")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ControlClient::terminalSafe(c.in), c.out) << c.in.toStdString();
    }
}

} // namespace
