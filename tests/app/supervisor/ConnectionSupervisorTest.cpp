// The supervisor against a scripted plug-in and status menu on the other end of a real message link, with an
// injected clock and timer: the 5 s hold-off, 6 s scan spacing and 10 s watchdog run in no real time.
#include "app/supervisor/ConnectionSupervisor.h"

#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/StorageManager.h"
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"
#include "tests/app/supervisor/ConnectionSupervisorTestPeer.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

using channel::Value;
using channel::ValueList;
using channel::ValueMap;

namespace
{

// One call the app made to the plug-in, kept in order of arrival. Commands, log lines, scans and
// connection requests all end up in this one list, so a test can also check their order.
struct Call {
    std::string method;
    Value argument;
};

// Runs the real supervisor at the app end of a message link, while `plugin` and `runner` play the
// plug-in and the status menu at the native end. A test moves `now`, fires the timer by hand and
// sends reports, then reads what came back from `calls`, `updates` and the Global record. Messages
// are delivered by the event loop, so the helpers drain it before they return.
class SupervisorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs on top of another
        // one's stored settings.
        ASSERT_TRUE(m_process.isValid());
        ASSERT_TRUE(StorageManager::instance().init());

        Global &g = Global::instance();
        g.platform = "Linux Debian GNU/Linux 12 (bookworm) 6.1.0";
        // The remembered name is the one the scan reports use, so automatic connection has a
        // target. The three differences are distinct on purpose: a command carries its mode's
        // value, so 03 or 07 in the hex shows which one was used.
        g.config.blueAutoConnect = true;
        g.config.blueAutoConnectName = "ZelvoraSim-3";
        g.config.docModeDifference = 0;
        g.config.entertainmentModeDifference = 3;
        g.config.expertModeDifference = 7;

        // Both channels are reached through instance() and not owned by the fixture, so each SetUp
        // has to attach them to this test's own link.
        NativeMethod::instance().attach(link.appEnd());
        NativeMethod::instance().setConsoleSink({});
        LocalMacMethod::instance().attach(link.appEnd());
        // Records the call before looking at it, so calls without an answer here are seen by the
        // tests too. The reading is taken from `cpu` when the request arrives; a test changes it
        // by assigning `cpu` before the tick.
        plugin.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult result) {
            calls.push_back({call.method, call.argument});
            if (call.method == "cpuTemper") {
                result.success(cpu);
            } else if (call.method == "getConnectedBleName") {
                result.success(pluginName);
            }
        });
        // Keeps the argument of "updateFan" alone; this is the content the status menu would show.
        runner.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult) {
            if (call.method == "updateFan") {
                updates.push_back(call.argument);
            }
        });

        auto timer = std::make_unique<ManualTickTimer>();
        // Taken before the timer is moved into the supervisor, which owns it from then on. The
        // pointer is valid only as long as the supervisor lives.
        m_timer = timer.get();
        // The clock is a lambda over `now`, so an assignment to `now` is seen by the supervisor
        // the next time it asks for the time.
        supervisor = std::make_unique<ConnectionSupervisor>(
            NativeMethod::instance(), LocalMacMethod::instance(), [this] { return now; }, std::move(timer));
        supervisor->init();
    }

    void TearDown() override
    {
        // The supervisor goes first, while the clock it reads, the link and the global records it
        // works on are still there. Only then does the next run begin.
        supervisor.reset();
        FreshProcess::newRun();
    }

    // One message often leads to another: a tick asks for the CPU temperature, the answer comes
    // back, and a command goes out because of it. A single pass could stop in the middle of that
    // chain, so the loop runs a fixed 20 times.
    static void drain()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Advances the clock to `atMs` after start and runs one tick to its end.
    void tickAt(std::int64_t atMs)
    {
        // The clock has to move before the timer fires, because the tick measures its hold-off,
        // spacing and silence against it.
        now = kStart + atMs;
        m_timer->fire();
        drain();
    }

    // Plays a report from the plug-in and returns after the supervisor has handled it. The clock
    // stays where it was, so a test that cares about the time sets `now` first.
    void fromPlugin(const std::string &method, const Value &argument)
    {
        plugin.invokeMethod(method, argument);
        drain();
    }

    // Builds a report of name and strength pairs. The strength travels as text, which lets a test
    // send "" or "x" as well as a number.
    void scanReport(std::vector<std::pair<std::string, std::string>> units)
    {
        ValueMap map;
        int i = 0;
        for (auto &[name, rssi] : units) {
            // The index completes a made-up identifier as its last digit, so up to ten units keep
            // the identifier's usual length.
            map.set("00000000-0000-0000-0000-00000000000" + std::to_string(i++),
                    ValueMap{{"name", name}, {"rssi", rssi}});
        }
        fromPlugin("scanResult", map);
    }

    // A status notification from the unit at `atMs` after start.
    void notifyAt(std::int64_t atMs, const std::vector<int> &frame)
    {
        // The arrival time matters: the watchdog counts its 10 s of silence from the latest
        // notification.
        now = kStart + atMs;
        fromPlugin("bleReceive", ValueList(frame.begin(), frame.end()));
    }

    // Reports the connection and nothing more. The protocol version stays unknown until a status
    // frame follows through notifyAt().
    void connectUnit(std::int64_t atMs, const std::string &name = "ZelvoraSim-3")
    {
        now = kStart + atMs;
        fromPlugin("connected", ValueMap{{"name", name}});
    }

    // Gives write access to the supervisor's state, so a test can start from a hold without going
    // through the calls that lead to it.
    SupervisorState &state() { return ConnectionSupervisorTestPeer::state(*supervisor); }

    // The hex text of the "cmd" calls since `calls` was last cleared, in sending order. It relies
    // on such a call having a "hex" entry that is text.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto &c : calls) {
            if (c.method == "cmd") {
                out.push_back(*c.argument.find("hex")->ifString());
            }
        }
        return out;
    }

    std::vector<std::string> logs() const
    {
        std::vector<std::string> out;
        for (const auto &c : calls) {
            if (c.method == "logPrint") {
                out.push_back(*c.argument.ifString());
            }
        }
        return out;
    }

    // Counts since the last calls.clear(), which is why the tests clear the list right before the
    // step they want to measure.
    int count(const std::string &method) const
    {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const Call &c) { return c.method == method; }));
    }

    // The status menu's "cpuNote" of an update, "<none>" when it has none.
    static std::string noteOf(const Value &update)
    {
        const Value *note = update.find("cpuNote");
        return note && note->isString() ? *note->ifString() : std::string("<none>");
    }

    // Compares whole lines, so an expected line has to match the log text to the last character.
    bool logged(const std::string &line) const
    {
        const auto l = logs();
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    // Test times are offsets in milliseconds from this value. It is large, so a timestamp left at
    // zero would look like ages of silence instead of passing unnoticed.
    static constexpr std::int64_t kStart = 1'700'000'000'000;
    // New protocol (version 3) reporting the automatic mode (4).
    static inline const std::vector<int> kNewAutomatic = {0xc0, 0,  3, 4, 12, 13, 0, 0,
                                                          30,   28, 0, 0, 0,  60, 70};
    // Old protocol status (condition 0x11) reporting the automatic mode (3).
    static inline const std::vector<int> kOldAutomatic = {0x49, 0,  0x11, 21, 22, 23, 0, 0,  0,
                                                          0,    31, 32,   0,  3,  40, 0, 25, 28};

    // Declared first, so it is set up before the other members and destroyed after them.
    FreshProcess m_process;
    // Must stay above the two channels, which are built on its native end.
    channel::MessageLink link;
    channel::MethodChannel plugin{link.nativeEnd(), "local"};
    channel::MethodChannel runner{link.nativeEnd(), "local/mac"};
    std::vector<Call> calls;
    std::vector<Value> updates;
    // A Value and not a double, because the plug-in may also answer with text such as "n/a".
    Value cpu = 55.0;
    Value pluginName = "ZelvoraSim-3";
    std::int64_t now = kStart;
    ManualTickTimer *m_timer = nullptr;
    std::unique_ptr<ConnectionSupervisor> supervisor;
};

TEST_F(SupervisorTest, TicksEvery1500msAndFeedsTheStatusMenu)
{
    EXPECT_EQ(m_timer->period, 1500);
    EXPECT_TRUE(m_timer->running);
    tickAt(0);
    // Stops the test here if there is no update, because the next lines index the first one.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(*updates[0].find("cpuTemp"), Value(55.0));
    EXPECT_EQ(*updates[0].find("modeName"), Value("设备未连接"));
    EXPECT_EQ(Global::instance().fan.cpuTemp, 55.0);
    supervisor->dispose();
    EXPECT_FALSE(m_timer->running);
}

TEST_F(SupervisorTest, EveryTickRedrawsTheStripConnectedOrNot)
{
    // The strip shows the CPU temperature of every tick, also while no unit is connected (the hold-off
    // of the first ticks, then an empty scan list).
    int redraws = 0;
    auto sub = eventBus().listen([&](const Event &e) {
        if (std::holds_alternative<UpdateBottomBarEvent>(e)) {
            ++redraws;
        }
    });
    cpu = 75.9;
    tickAt(0);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(Global::instance().fan.cpuTemp, 75.9);
    // At 7 s the hold-off is over and the scan list is still empty, so the tick takes another path
    // than the first one did and must redraw all the same.
    tickAt(7000);
    EXPECT_EQ(redraws, 2) << "no unit in the list either";
    connectUnit(7100);
    notifyAt(7200, kNewAutomatic);
    tickAt(8500);
    EXPECT_EQ(redraws, 3) << "and with a unit connected";
}

TEST_F(SupervisorTest, HoldOffThenConnectsTheRememberedUnitInRange)
{
    // The report comes before the first tick, so the unit is in range the whole time and the
    // hold-off alone keeps it from being connected.
    scanReport({{"ZelvoraSim-3", "-40"}, {"ZelvoraSim-0", "-50"}});
    tickAt(0);
    // The log counts down in whole elapsed seconds: 2500 ms is 2, leaving 3, and 4999 ms is 4,
    // leaving 1. At 5000 ms nothing is left and the connection starts.
    tickAt(2500);
    tickAt(4999);
    EXPECT_TRUE(logged("5s connect"));
    EXPECT_TRUE(logged("3s connect"));
    EXPECT_TRUE(logged("1s connect"));
    EXPECT_EQ(count("connect"), 0);
    // The held-off ticks still read the temperature; the hold-off delays connecting and nothing
    // else.
    EXPECT_EQ(count("cpuTemper"), 3);

    tickAt(5000);
    ASSERT_EQ(count("connect"), 1);
    EXPECT_TRUE(logged("蓝牙自动连接已开启,尝试自动连接 ZelvoraSim-3"));
    EXPECT_TRUE(logged("begin connect peer ZelvoraSim-3"));
    auto it = std::find_if(calls.begin(), calls.end(), [](const Call &c) { return c.method == "connect"; });
    EXPECT_EQ(*it->argument.find("name"), Value("ZelvoraSim-3"));
}

TEST_F(SupervisorTest, ConnectedReportStoresTheNameSavesConfigAndReappliesAutomaticModeOnceTheUnitReports)
{
    Global &g = Global::instance();
    // Starts with no remembered name, so the one found afterwards can only come from the connected
    // report.
    g.config.blueAutoConnectName = "";
    g.config.lastMode = 4;
    g.config.autoModeRestart = true;
    g.config.modeIndex = 0;
    g.fan.cpuTemp = 55.0;
    int rebuilds = 0;
    // A hold is set beforehand to show that a connection lifts it.
    state().holdOn = true;
    supervisor->onRebuild = [&] { ++rebuilds; };
    connectUnit(6000);
    EXPECT_EQ(g.blueConnectName, "ZelvoraSim-3");
    EXPECT_EQ(g.config.blueAutoConnectName, "ZelvoraSim-3");
    EXPECT_FALSE(supervisor->holdOn());
    EXPECT_EQ(rebuilds, 1);
    // Nothing yet says which protocol the unit speaks, so which automatic command it takes.
    EXPECT_TRUE(commands().empty());
    scanReport({{"ZelvoraSim-3", "-40"}});
    tickAt(7500);
    EXPECT_TRUE(commands().empty()) << "no status report yet";
    // The report names document mode (1), so the automatic command in the next tick has to come
    // from the remembered mode and not from the unit.
    notifyAt(8000, {0xc0, 0, 3, 1, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70});
    // Drops the reads that the first notification sent, so that what remains are the commands of
    // the tick.
    calls.clear();
    tickAt(9000);
    // 55 °C, difference scheme row 0, pump row 0, fan row 0.
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].substr(0, 8), "84000201");
    // Reads the settings back from storage: the name must have been saved there, not just changed
    // in memory.
    auto stored = StorageManager::instance().getString("KConfig");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("\"blueAutoConnectName\":\"ZelvoraSim-3\""), std::string::npos);
}

TEST_F(SupervisorTest, FirstNotificationOfEveryConnectionAsksForPowerAndAlgorithmsBeforeDecoding)
{
    Global &g = Global::instance();
    // Set directly, without a connected report, so the commands that follow are caused by the
    // notification alone.
    g.blueConnectName = "ZelvoraSim-3";
    std::vector<int> statusFrame = {0xc0, 0, 3, 4, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70};
    ValueList frame(statusFrame.begin(), statusFrame.end());
    // One read for the power and three for the algorithms, expected in this order.
    const std::vector<std::string> reads{"4e000101", "810000", "820000", "830000"};
    fromPlugin("bleReceive", frame);
    EXPECT_EQ(commands(), reads);
    EXPECT_EQ(g.fan.version, 3);
    EXPECT_EQ(g.fan.lastMode, 4);
    // The same frame again brings no new reads but is still counted, hence four commands and a
    // receive count of 2.
    fromPlugin("bleReceive", frame);
    EXPECT_EQ(commands().size(), 4u) << "once per connection";
    EXPECT_EQ(supervisor->state().receiveCount, 2);

    // The unit's parameters and power go with it: no screen shows, or writes back, another unit's.
    g.docAlgorithm.coolingValue = 5;
    g.entertainmentAlgorithm.fanValue = 60;
    g.expertAlgorithm.controlType = 3;
    g.fan.power = 12.5;
    fromPlugin("disConnected", ValueMap{{"name", "ZelvoraSim-3"}});
    for (const Algorithm *set : {&g.docAlgorithm, &g.entertainmentAlgorithm, &g.expertAlgorithm}) {
        EXPECT_EQ(set->toHex(), Algorithm().toHex());
        EXPECT_EQ(set->controlType, Algorithm().controlType);
    }
    EXPECT_EQ(g.fan.power, 0.0);

    // The next connection, to this unit or another, reads it again.
    calls.clear();
    // Another name is used here: the reads depend on the connection being new, not on which unit
    // it is.
    connectUnit(9000, "ZelvoraSim-0");
    fromPlugin("bleReceive", frame);
    EXPECT_EQ(commands(), reads);
}

TEST_F(SupervisorTest, NotificationWithoutAStoredNameAnnouncesThePluginsName)
{
    std::vector<std::string> announced;
    auto sub = eventBus().listen([&](const Event &e) {
        if (auto *c = std::get_if<BleConnectedEvent>(&e)) {
            announced.push_back(c->name);
        }
    });
    // No connected report came and no name is stored, so the supervisor has to ask the plug-in,
    // which answers with `pluginName`. That name goes into the event, while the stored one stays
    // empty.
    fromPlugin("bleReceive", ValueList{0x4e, 0, 1, 0, 1, 0x86, 0xa0});
    EXPECT_EQ(announced, (std::vector<std::string>{"ZelvoraSim-3"}));
    EXPECT_EQ(Global::instance().blueConnectName, "") << "the name is not stored";
    EXPECT_DOUBLE_EQ(Global::instance().fan.power, 99.865);
}

TEST_F(SupervisorTest, ScanReportPutsTheConnectedUnitFirstAndSortsTheRest)
{
    Global::instance().blueConnectName = "ZelvoraSim-3";
    // Four units go in and three come out: the one without a name is left out. The connected unit
    // leads although its name would sort last, and strength plays no part, as "A-unit" at -70
    // comes before "b-unit" at -60.
    scanReport({{"b-unit", "-60"}, {"", "-10"}, {"A-unit", "-70"}, {"ZelvoraSim-3", "-40"}});
    const auto &list = Global::instance().scanResultList;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].at("name"), "ZelvoraSim-3");
    EXPECT_EQ(list[1].at("name"), "A-unit");
    EXPECT_EQ(list[2].at("name"), "b-unit");
}

TEST_F(SupervisorTest, ConnectedUnitMissingFromTheScanIsPutInFrontAndKeptCooling)
{
    // A rescan while connected: the unit no longer advertises, so the list has no strength for it. That is
    // no weak signal; the automatic mode goes on and nothing puts the unit in standby.
    Global::instance().config.minRssi = -60;
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, kNewAutomatic);
    Global::instance().fan.lastMode = 4;
    calls.clear();
    // Three ways of having no measured strength: the unit is missing from the report, reads "0",
    // or has an empty text. None of them may count as weak.
    for (const auto &report : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"Other", "-50"}}, {{"ZelvoraSim-3", "0"}, {"Other", "-50"}}, {{"ZelvoraSim-3", ""}}}) {
        scanReport(report);
        const auto &list = Global::instance().scanResultList;
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0].at("name"), "ZelvoraSim-3");
    }
    EXPECT_EQ(Global::instance().scanResultList[0].at("rssi"), "");
    // A fresh notification before each tick keeps the silence watchdog out of it, so a
    // disconnection could only be due to the strength.
    notifyAt(7000, kNewAutomatic);
    tickAt(7500);
    notifyAt(8000, kNewAutomatic);
    tickAt(9000);
    EXPECT_EQ(count("disconnect"), 0);
    const auto sent = commands();
    // "60000188" is the standby command. An empty strength treated as weak would have sent it.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "60000188"), 0);
    EXPECT_FALSE(sent.empty()) << "the automatic controller keeps driving the unit";
    EXPECT_FALSE(logged("rssi(null) is too lite -60, do disconnect"));

    // A measured strength below the minimum still drops it.
    scanReport({{"ZelvoraSim-3", "-70"}});
    calls.clear();
    tickAt(10500);
    EXPECT_EQ(commands(), (std::vector<std::string>{"60000188"}));
    EXPECT_EQ(count("disconnect"), 1);
    EXPECT_TRUE(logged("rssi(-70) is too lite -60, do disconnect"));
}

// One row of the reconnection table: the settings and the scanned strength before a single tick,
// and what that tick must do.
struct StrengthCase {
    std::string name;
    bool autoConnect;
    bool holdOn;
    std::string rssi; // "" = no scan report at all
    int minRssi;
    bool expectConnect;
    std::string expectLog;
};

// Built on the fixture, so each row runs with its own supervisor and starting state.
class ReconnectTable : public SupervisorTest, public ::testing::WithParamInterface<StrengthCase>
{
};

TEST_P(ReconnectTable, DecidesWhetherToConnect)
{
    const auto &c = GetParam();
    Global &g = Global::instance();
    g.config.blueAutoConnect = c.autoConnect;
    g.config.minRssi = c.minRssi;
    state().holdOn = c.holdOn;
    if (!c.rssi.empty()) {
        scanReport({{"ZelvoraSim-3", c.rssi}});
    }
    // At 6 s the 5 s hold-off is over and an empty list may be scanned for the first time, so one
    // tick is enough for each of the outcomes in the table.
    tickAt(6000);
    EXPECT_EQ(count("connect"), c.expectConnect ? 1 : 0);
    if (!c.expectLog.empty()) {
        EXPECT_TRUE(logged(c.expectLog)) << c.expectLog;
    }
    // With automatic connection off, the tick neither scans nor writes a log line while no unit is
    // connected.
    if (!c.autoConnect) {
        EXPECT_EQ(count("scan"), 0);
        EXPECT_TRUE(logs().empty());
    }
}

// A strength equal to the minimum still connects; it has to be below it to be refused. "0" is
// refused although it is above -100, because zero is no measurement. The row names become part of
// the test names, so they must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReconnectTable,
    ::testing::Values(
        StrengthCase{"in_range", true, false, "-40", -100, true, "begin connect peer ZelvoraSim-3"},
        StrengthCase{"auto_connect_off", false, false, "-40", -100, false, ""},
        StrengthCase{"held", true, true, "-40", -100, false,
                     "fan is hold on(true) or rssi(-40) is too lite than -100, do not reconnect"},
        StrengthCase{"too_weak", true, false, "-70", -60, false,
                     "fan is hold on(false) or rssi(-70) is too lite than -60, do not reconnect"},
        StrengthCase{"at_the_minimum", true, false, "-60", -60, true, "begin connect peer ZelvoraSim-3"},
        StrengthCase{"reads_zero", true, false, "0", -100, false,
                     "fan is hold on(false) or rssi(0) is too lite than -100, do not reconnect"},
        StrengthCase{"unknown_strength", true, false, "x", -100, false,
                     "fan is hold on(false) or rssi(null) is too lite than -100, do not reconnect"},
        StrengthCase{"empty_list_scans", true, false, "", -100, false, "蓝牙自动连接,列表为空 尝试scan, []"}),
    [](const auto &info) { return info.param.name; });

TEST_F(SupervisorTest, EmptyListScansAtMostEverySixWholeSeconds)
{
    tickAt(5000); // 5 s since start: not more than 5
    EXPECT_EQ(count("scan"), 0);
    tickAt(5999);
    EXPECT_EQ(count("scan"), 0) << "5.999 s is 5 whole seconds";
    tickAt(6000);
    EXPECT_EQ(count("scan"), 1);
    // The spacing now counts from the scan at 6000 ms: 11999 is 5.999 s later and still 5 whole
    // seconds, while 12000 makes it 6.
    tickAt(7500);
    tickAt(11999);
    EXPECT_EQ(count("scan"), 1);
    tickAt(12000);
    EXPECT_EQ(count("scan"), 2);
}

TEST_F(SupervisorTest, WeakConnectedUnitGetsStandbyAndIsDisconnected)
{
    Global::instance().config.minRssi = -60;
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-70"}});
    calls.clear();
    // Just 1.5 s after the connection, so the watchdog cannot be the cause of the disconnection.
    tickAt(7500);
    EXPECT_EQ(commands(), (std::vector<std::string>{"60000188"}));
    EXPECT_EQ(count("disconnect"), 1);
    EXPECT_TRUE(logged("rssi(-70) is too lite -60, do disconnect"));
    EXPECT_EQ(supervisor->state().silenceDrops, 0) << "a weak signal is no silence";
}

TEST_F(SupervisorTest, UnitDroppedForAWeakSignalIsRescannedAndReconnectedWhenItRecovers)
{
    Global::instance().config.minRssi = -60;
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-70"}});
    // The clock stays at 7500 for the disconnected report below, so the hold-off ends at 12500 and
    // the tick at 13000 is past it.
    tickAt(7500); // too weak: standby and disconnect
    fromPlugin("disConnected", ValueMap{{"name", "ZelvoraSim-3"}});
    calls.clear();

    // The list still holds the weak reading: after the hold-off the supervisor asks for a new scan (at
    // most every six whole seconds) instead of waiting for a report that never comes.
    tickAt(13000);
    EXPECT_TRUE(logged("fan is hold on(false) or rssi(-70) is too lite than -60, do not reconnect"));
    EXPECT_EQ(count("scan"), 1);
    // 1.5 s after the scan, so the weak reading does not lead to another one yet.
    tickAt(14500);
    EXPECT_EQ(count("scan"), 1);
    EXPECT_EQ(count("connect"), 0);

    scanReport({{"ZelvoraSim-3", "-50"}}); // the signal is back
    tickAt(16000);
    EXPECT_EQ(count("connect"), 1);
}

TEST_F(SupervisorTest, HeldUnitIsNotRescanned)
{
    state().holdOn = true;
    scanReport({{"ZelvoraSim-3", "-40"}});
    tickAt(6000);
    // The two ticks are 14 s apart, more than twice the scan spacing, so it is the hold that
    // prevents the scan.
    tickAt(20000);
    EXPECT_EQ(count("scan"), 0);
    EXPECT_EQ(count("connect"), 0);
}

TEST_F(SupervisorTest, TenSecondsOfSilenceDisconnectsAndResetsTheFan)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(8000, kNewAutomatic);
    // Counted from the notification at 8000 ms. The limit is reached at exactly 10 s, so the tick
    // one millisecond earlier must leave the link alone.
    tickAt(17999);
    EXPECT_EQ(count("disconnect"), 0) << "9.999 s after the last notification";
    EXPECT_EQ(supervisor->state().silenceDrops, 0);
    tickAt(18000);
    EXPECT_EQ(count("disconnect"), 1);
    EXPECT_EQ(supervisor->state().silenceDrops, 1) << "counted for the alerts";
    // Mode -1 and version 0 belong to the reset fan record. A version kept from the lost unit
    // would be used to choose commands for the next one.
    EXPECT_EQ(Global::instance().fan.mode, -1);
    EXPECT_EQ(Global::instance().fan.version, 0);
}

TEST_F(SupervisorTest, SilenceIsCountedFromTheConnectionNotFromStartUp)
{
    // Connected, the unit not yet heard from: the next tick must not treat the epoch as the last
    // notification.
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    tickAt(7500);
    EXPECT_EQ(count("disconnect"), 0);
    // Exactly 10 s after the connection at 6000 ms, with no notification in between.
    tickAt(16000);
    EXPECT_EQ(count("disconnect"), 1);
}

TEST_F(SupervisorTest, DisconnectedReportResetsStateAndStartsTheHoldOff)
{
    connectUnit(6000);
    Global::instance().fan.version = 3;
    fromPlugin("disConnected", ValueMap{{"name", "ZelvoraSim-3"}});
    EXPECT_EQ(Global::instance().blueConnectName, "");
    EXPECT_EQ(Global::instance().fan.version, 0);
    EXPECT_EQ(supervisor->state().lastDisconnectTime, kStart + 6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    // 1.5 s after the disconnection is 1 whole second, which leaves 4 of the 5.
    tickAt(7500);
    EXPECT_TRUE(logged("4s connect"));
    EXPECT_EQ(count("connect"), 0);
}

TEST_F(SupervisorTest, AutomaticModeNewProtocolSendsEveryTick)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, kNewAutomatic);
    calls.clear();
    for (int i = 0; i < 4; ++i) {
        // The unit reports 500 ms before each tick, which keeps the watchdog quiet and the
        // automatic mode on record.
        notifyAt(7000 + i * 1500, kNewAutomatic);
        tickAt(7500 + i * 1500);
    }
    EXPECT_EQ(commands().size(), 4u);
    for (const auto &c : commands()) {
        // Forty hex digits are a command of 20 bytes. "84" at its start is the automatic command
        // of the new protocol.
        EXPECT_EQ(c.size(), 40u);
        EXPECT_EQ(c.substr(0, 2), "84");
    }
    EXPECT_TRUE(logged("global fans current mode  4"));
}

TEST_F(SupervisorTest, AutomaticModeOldProtocolSwitchesAtMostEverySixSeconds)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    cpu = 70.0; // entertainment band
    notifyAt(6500, kOldAutomatic);
    calls.clear();
    // The last tick is at 18 s, 4.5 s after the second switch, so no third one falls into the
    // loop.
    for (int i = 0; i < 8; ++i) {
        notifyAt(7000 + i * 1500, kOldAutomatic);
        tickAt(7500 + i * 1500);
    }
    // Ticks at 7.5 s (no controller has run yet), then the first tick 6 whole seconds later: 13.5 s.
    const auto cmds = commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], "41001050060003643237010264045006"
                       "00");
}

TEST_F(SupervisorTest, CpuReadingThatIsNotANumberStopsTheController)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, kNewAutomatic);
    // Text instead of a number clears the stored temperature. One such reading sends nothing, and
    // the status menu gets a null in place of the old value.
    cpu = "n/a";
    calls.clear();
    notifyAt(7000, kNewAutomatic);
    tickAt(7500);
    EXPECT_FALSE(Global::instance().fan.cpuTemp.has_value());
    EXPECT_TRUE(commands().empty());
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(updates.back().find("cpuTemp")->isNull());
}

TEST_F(SupervisorTest, FailedCpuReadingEndsTheTick)
{
    // Replaces the handler so that the request fails altogether. Unlike an unusable value, an
    // error reply ends the tick before the status menu is fed or the hold-off is logged.
    plugin.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult result) {
        calls.push_back({call.method, call.argument});
        if (call.method == "cpuTemper") {
            result.error("unavailable", "no sensor");
        }
    });
    tickAt(0);
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(logs().empty());
}

TEST_F(SupervisorTest, ChoosingAutomaticFromTheStatusMenuIsNotLostToTheNextStatusReport)
{
    // The unit reports document mode; the user picks automatic in the status menu.
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    fromPlugin("bleReceive", ValueList{0xc0, 0, 3, 1, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70});
    // No tick has run, so the reading is put in place by hand; without one, the choice would lead
    // to full cooling.
    Global::instance().fan.cpuTemp = 55.0;
    calls.clear();
    // The menu counts its modes from 0 and the new protocol from 1, so 3 here is recorded as mode
    // 4 below.
    runner.invokeMethod("modeChange", ValueMap{{"mode", 3}});
    drain();
    // The automatic command goes out at once, before any tick and before the unit's next report.
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].substr(0, 2), "84");
    EXPECT_EQ(Global::instance().fan.lastMode, 4);
}

// One row per protocol generation: the starting status, the command that cools fully and the
// number under which that generation records the automatic mode.
struct ChooseWithoutReadingCase {
    std::string name;
    std::vector<int> status; // the unit's report before the choice: document mode
    std::string fullCooling; // what the unit must get at once
    int recordedMode;
};

class ChoosingAutomaticWithoutACpuReading : public SupervisorTest,
                                            public ::testing::WithParamInterface<ChooseWithoutReadingCase>
{
};

TEST_P(ChoosingAutomaticWithoutACpuReading, DrivesTheUnitAtFullCoolingAtOnce)
{
    const auto &c = GetParam();
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, c.status);
    cpu = "n/a";
    tickAt(7000); // one missed reading: the failsafe has not engaged
    ASSERT_FALSE(Global::instance().fan.cpuTemp.has_value());
    calls.clear();
    runner.invokeMethod("modeChange", ValueMap{{"mode", 3}});
    drain();
    // The list must hold this one command: full cooling takes the place of the normal automatic
    // command and is not sent in addition to it.
    EXPECT_EQ(commands(), std::vector<std::string>{c.fullCooling});
    EXPECT_EQ(Global::instance().fan.lastMode, c.recordedMode);
    EXPECT_TRUE(logged("automatic mode chosen without a CPU temperature: full cooling until one arrives"));
}

// The difference byte tells the two rows' commands apart: 05 after "84000201" is the scheme's
// hottest step, while the old protocol's "42" command carries the expert difference 07.
INSTANTIATE_TEST_SUITE_P(Generations, ChoosingAutomaticWithoutACpuReading,
                         ::testing::Values(
                             // Difference scheme row 0 at its hottest step (5), pump and fan 42.
                             ChooseWithoutReadingCase{"new_protocol_hottest_step",
                                                      {0xc0, 0, 3, 1, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70},
                                                      "840002010502002a000002002a000004001e0000",
                                                      4},
                             // The expert mode with its difference 7.
                             ChooseWithoutReadingCase{
                                 "old_protocol_expert_mode",
                                 {0x49, 0, 0x11, 21, 22, 23, 0, 0, 0, 0, 31, 32, 0, 0, 40, 0, 25, 28},
                                 "4200103206000764323701026404500600",
                                 // The automatic mode goes on; the unit runs the expert mode it picked.
                                 3}),
                         [](const auto &info) { return info.param.name; });

TEST_F(SupervisorTest, FullCoolingChosenWithTheAutomaticModeHoldsAndTheStatusMenuSaysSo)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, {0xc0, 0, 3, 1, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70});
    // Zero is how the plug-in says that it has no reading, so the tick below counts as a missed
    // one.
    cpu = 0.0;
    tickAt(7000);
    runner.invokeMethod("modeChange", ValueMap{{"mode", 3}});
    drain();
    ASSERT_TRUE(supervisor->fullCooling());
    calls.clear();
    // The unit took the command and reports the automatic mode; two missed readings so far, yet every tick
    // keeps the full cooling up.
    notifyAt(7500, kNewAutomatic);
    // The second missed reading. A failsafe that had to be triggered by the count would still be
    // waiting for the third, so the command shows that the earlier choice is being kept up.
    tickAt(8500);
    EXPECT_EQ(commands(), std::vector<std::string>{"840002010502002a000002002a000004001e0000"});
    EXPECT_EQ(noteOf(updates.back()), "无CPU温度读数,全力制冷");
    EXPECT_EQ(Global::instance().fan.lastMode, 4);

    cpu = 55.0;
    notifyAt(9500, kNewAutomatic);
    // One good reading is enough to end full cooling. The difference byte falls from 05 to 04, and
    // the note disappears from the status menu.
    tickAt(10000);
    EXPECT_FALSE(supervisor->fullCooling());
    EXPECT_EQ(commands().back(), "840002010402002a000002002a000004001e0000") << "55 °C: row 0, column 4";
    EXPECT_EQ(noteOf(updates.back()), "<none>");
}

TEST_F(SupervisorTest, ModeChangeWithANonIntegerModeChangesNothing)
{
    Global::instance().fan.version = 3;
    Global::instance().fan.lastMode = 1;
    // The mode is the text "2", not the number. It is not converted, so the recorded mode stays at
    // 1 and nothing is sent.
    runner.invokeMethod("modeChange", ValueMap{{"mode", "2"}});
    drain();
    EXPECT_EQ(Global::instance().fan.lastMode, 1);
    EXPECT_TRUE(commands().empty());
}

TEST_F(SupervisorTest, ModeChangeEntertainmentOnTheNewProtocol)
{
    connectUnit(6000);
    // Setting the version directly gives the unit a protocol without a status frame, and so
    // without the reads a first notification triggers.
    Global::instance().fan.version = 3;
    calls.clear();
    runner.invokeMethod("modeChange", ValueMap{{"mode", 1}});
    drain();
    EXPECT_EQ(Global::instance().fan.lastMode, 2);
    EXPECT_EQ(commands(), (std::vector<std::string>{"8200020103020"
                                                    "02a000002640000040030"}));
}

// Every mode change is answered with what became of it; nothing goes out without a unit or without the
// mode's difference, a mode the unit runs is not sent again, and switches are spaced.
TEST_F(SupervisorTest, ModeChangesAnswerWhatBecameOfThemAndAreNotSentTwiceOrTooFast)
{
    std::vector<std::string> answers;
    // Sends one request at the given time and returns the newest answer in the list. A request
    // without an answer would return the previous one, so the reply has to arrive within the
    // drain.
    const auto change = [&](std::int64_t atMs, int mode) {
        now = kStart + atMs;
        runner.invokeMethod("modeChange", ValueMap{{"mode", mode}}, [&](const channel::MethodReply &reply) {
            const Value *outcome = reply.isSuccess() ? reply.value.find("outcome") : nullptr;
            answers.push_back(outcome && outcome->isString() ? *outcome->ifString() : std::string("<none>"));
        });
        drain();
        return answers.empty() ? std::string() : answers.back();
    };

    EXPECT_EQ(change(1000, 2), "not-connected");
    EXPECT_TRUE(commands().empty());

    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, kNewAutomatic);
    calls.clear();
    EXPECT_EQ(change(7000, 2), "sent");
    EXPECT_EQ(commands(), (std::vector<std::string>{"83000201070200" "2a000002640000040030"}));
    EXPECT_EQ(change(7100, 1), "too-fast") << "within 250 ms of the last switch";
    // 249 ms after the switch at 7000 is too early and 250 ms is enough. The refused requests do
    // not restart the count, or the one at 7250 would be refused as well.
    EXPECT_EQ(change(7249, 1), "too-fast");
    EXPECT_EQ(change(7250, 1), "sent");
    EXPECT_EQ(commands().size(), 2u);

    // The unit reports the entertainment mode: asking for it again sends nothing.
    Global::instance().fan.mode = 2;
    Global::instance().fan.lastMode = 2;
    EXPECT_EQ(change(8000, 1), "already-running");
    EXPECT_EQ(commands().size(), 2u);

    // A difference the command cannot carry: refused with its reason.
    Global::instance().config.docModeDifference = 300;
    EXPECT_EQ(change(9000, 0), "no-difference");
    EXPECT_EQ(commands().size(), 2u);
    EXPECT_EQ(change(9500, 7), "unknown-mode");

    // 500 requests for the automatic mode within a second: the first starts it, the rest send nothing new.
    calls.clear();
    answers.clear();
    for (int i = 0; i < 500; ++i) {
        now = kStart + 10000 + i * 2;
        runner.invokeMethod("modeChange", ValueMap{{"mode", 3}}, [&](const channel::MethodReply &reply) {
            answers.push_back(reply.isSuccess() ? *reply.value.find("outcome")->ifString() : "<none>");
        });
        // The first request is drained alone, so that the automatic mode is on record as running
        // before the other 499 are handled.
        if (i == 0) {
            drain();
            Global::instance().fan.mode = 4; // the unit reports the automatic mode
        }
    }
    drain();
    ASSERT_EQ(answers.size(), 500u);
    EXPECT_EQ(answers.front(), "sent");
    // The 499 later requests get "already-running" and not "too-fast": what the unit runs decides
    // the answer here, not the spacing.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "already-running"), 499);
    EXPECT_EQ(commands().size(), 1u) << "one automatic command, not 500";
}

// One row per kind of unusable reading, with the settings that decide what full cooling means for
// the unit.
struct NoReadingCase {
    std::string name;
    Value reading; // what the plug-in answers
    int modeIndex; // -1 simple mode, 0 difference scheme
    int schemeIndex;
    std::string fullCooling; // the command once three readings in a row had no value
};

class NoCpuReading : public SupervisorTest, public ::testing::WithParamInterface<NoReadingCase>
{
};

TEST_P(NoCpuReading, NewProtocolCoolsFullyAfterThreeAndReturnsOnTheFirstGoodReading)
{
    const auto &c = GetParam();
    Global &g = Global::instance();
    g.config.modeIndex = c.modeIndex;
    g.config.schemeIndex = c.schemeIndex;
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, kNewAutomatic);
    cpu = c.reading;
    calls.clear();
    // Also drops the earlier updates, so the last one checked below belongs to these ticks.
    updates.clear();
    // Ticks at 7.5 s and 9 s miss the first two readings. The third follows at 10.5 s and engages
    // full cooling.
    for (int i = 0; i < 2; ++i) {
        notifyAt(7000 + i * 1500, kNewAutomatic);
        tickAt(7500 + i * 1500);
    }
    EXPECT_FALSE(g.fan.cpuTemp.has_value()) << "not a reading";
    EXPECT_TRUE(commands().empty()) << "two missed readings: nothing yet";
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(updates.back().find("cpuTemp")->isNull());
    EXPECT_EQ(noteOf(updates.back()), "无CPU温度读数");
    EXPECT_FALSE(supervisor->fullCooling());

    notifyAt(10000, kNewAutomatic);
    tickAt(10500);
    EXPECT_EQ(commands(), std::vector<std::string>{c.fullCooling});
    EXPECT_TRUE(supervisor->fullCooling());
    EXPECT_TRUE(logged("no CPU temperature for 3 readings in a row, full cooling until one arrives"));
    notifyAt(11500, kNewAutomatic);
    tickAt(12000);
    EXPECT_EQ(commands(), (std::vector<std::string>{c.fullCooling, c.fullCooling})) << "kept up every tick";
    EXPECT_EQ(noteOf(updates.back()), "无CPU温度读数,全力制冷");
    // The log holds both full cooling ticks by now, and the line must appear once: it marks the
    // change and not the condition.
    const auto lines = logs();
    const auto entering =
        std::count(lines.begin(), lines.end(),
                   "no CPU temperature for 3 readings in a row, full cooling until one arrives");
    EXPECT_EQ(entering, 1) << "one line, not one per tick";

    // 55 °C: back to the tables (simple mode: the document band's difference 0; row 1: column 4, 7).
    cpu = 55.0;
    notifyAt(13000, kNewAutomatic);
    tickAt(13500);
    EXPECT_FALSE(supervisor->fullCooling());
    EXPECT_EQ(commands().back(), c.modeIndex == -1 ? "840002010002002a000002002a000004001e0000"
                                                   : "840002010702002a000002002a000004001e0000");
    EXPECT_EQ(noteOf(updates.back()), "<none>");
    EXPECT_TRUE(logged("CPU temperature readable again, automatic control as before"));
}

// 150.5 and -20.5 lie just outside the accepted range and count as missing, like text and NaN. The
// expected difference byte depends on the settings: 07, the expert difference, in the simple mode,
// and 0c from the hottest column of scheme row 1.
INSTANTIATE_TEST_SUITE_P(
    Readings, NoCpuReading,
    ::testing::Values(
        // The plug-in's "no reading": the hottest band would mean a difference of 0 in the simple mode.
        NoReadingCase{"zero_simple_mode_takes_the_expert_difference", 0.0, -1, 0,
                      "840002010702002a000002002a000004001e0000"},
        NoReadingCase{"zero_scheme_takes_the_hottest_column", 0.0, 0, 1,
                      "840002010c02002a000002002a000004001e0000"},
        NoReadingCase{"not_a_number_text", "n/a", -1, 0, "840002010702002a000002002a000004001e0000"},
        NoReadingCase{"infinity_text", "inf", -1, 0, "840002010702002a000002002a000004001e0000"},
        NoReadingCase{"nan", std::nan(""), -1, 0, "840002010702002a000002002a000004001e0000"},
        NoReadingCase{"too_hot_to_be_true", 150.5, 0, 1, "840002010c02002a000002002a000004001e0000"},
        NoReadingCase{"too_cold_to_be_true", -20.5, 0, 1, "840002010c02002a000002002a000004001e0000"}),
    [](const auto &info) { return info.param.name; });

TEST_F(SupervisorTest, ReadingsAtTheEdgesOfTheRangeAreReadings)
{
    // Both limits, -20 and 150, belong to the range. Zero lies inside it and is still refused,
    // while 0.5 is a real reading.
    for (double celsius : {-20.0, 150.0, 0.5}) {
        cpu = celsius;
        tickAt(0);
        EXPECT_EQ(Global::instance().fan.cpuTemp, celsius);
    }
    EXPECT_FALSE(ConnectionSupervisor::isCpuReading(0.0));
}

TEST_F(SupervisorTest, NoCpuReadingOnTheOldProtocolSwitchesToExpertWithinItsSpacing)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    cpu = 70.0;
    notifyAt(6500, kOldAutomatic);
    notifyAt(7000, kOldAutomatic);
    tickAt(7500); // a good reading: entertainment
    calls.clear();
    cpu = 0.0;
    // Ticks run at 9, 10.5, 12, 13.5, 15 and 16.5 s. After the switch at 13.5 s the next could
    // come at 19.5 s, so a single command is expected.
    for (int i = 0; i < 6; ++i) {
        notifyAt(8500 + i * 1500, kOldAutomatic);
        tickAt(9000 + i * 1500); // 9.0 ... 16.5 s
    }
    // Third missed reading at 12 s, but the last switch was at 7.5 s: the expert switch waits for 13.5 s.
    EXPECT_TRUE(logged("老协议 自动模式 专家模式 2"));
    EXPECT_EQ(commands(), std::vector<std::string>{"420010320600"
                                                   "07"
                                                   "64323701026404500600"});
    EXPECT_TRUE(supervisor->fullCooling());
}

TEST_F(SupervisorTest, WithoutTheAutomaticModeAMissingReadingChangesNothing)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    // New protocol, document mode (1).
    const std::vector<int> document = {0xc0, 0, 3, 1, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70};
    notifyAt(6500, document);
    cpu = 0.0;
    calls.clear();
    // Five missed readings are more than the three that trigger full cooling, but the failsafe
    // belongs to the automatic mode. In document mode the status menu gets its note and the unit
    // is left alone.
    for (int i = 0; i < 5; ++i) {
        notifyAt(7000 + i * 1500, document);
        tickAt(7500 + i * 1500);
    }
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(supervisor->fullCooling());
    EXPECT_EQ(noteOf(updates.back()), "无CPU温度读数");
}

TEST_F(SupervisorTest, RepeatedAutomaticPicksOnTheOldProtocolKeepTheSixSecondSpacing)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    cpu = 70.0;
    // The unit reports the document mode (0).
    std::vector<int> document = kOldAutomatic;
    // Index 13 holds the mode in the old status frame; the rest of the automatic frame is kept as
    // it is.
    document[13] = 0;
    notifyAt(6500, document);
    tickAt(7000);
    calls.clear();
    // The pick at 8000 switches and starts the 6 s. The last one, at 13999, comes 5.999 s later
    // and is still too early.
    for (std::int64_t at : {8000, 9000, 10000, 12000, 13999}) {
        now = kStart + at;
        runner.invokeMethod("modeChange", ValueMap{{"mode", 3}});
        drain();
    }
    ASSERT_EQ(commands().size(), 1u) << "the first pick switches at once, the others within 6 s do not";
    // The tick does not switch again until 6 whole seconds after the pick.
    tickAt(13999);
    EXPECT_EQ(commands().size(), 1u);
    // 6 s after the pick. The last notification was at 6500, so 7.5 s of silence do not set off
    // the watchdog.
    tickAt(14000);
    EXPECT_EQ(commands().size(), 2u);
}

TEST_F(SupervisorTest, ToggleStandbyHoldsTheUnitOffUntilToggledBackOrReconnectedByHand)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, kNewAutomatic);
    calls.clear();

    supervisor->toggleStandby();
    drain();
    EXPECT_TRUE(supervisor->holdOn());
    EXPECT_EQ(Global::instance().fan.lastMode, 0);
    // Collects commands and disconnections in one list to check their order: the standby command
    // needs the link, so it has to go out before the link is dropped.
    std::vector<std::string> order;
    for (const auto &c : calls) {
        if (c.method == "cmd" || c.method == "disconnect")
            order.push_back(c.method == "cmd" ? *c.argument.find("hex")->ifString() : c.method);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"60000188", "disconnect"}));

    // The plug-in reports the disconnection; the unit stays in range but is not taken back.
    now = kStart + 7000;
    fromPlugin("disConnected", Value());
    scanReport({{"ZelvoraSim-3", "-40"}});
    // 6 s after the disconnection the hold-off is over, so it is the hold that keeps the unit from
    // being connected.
    tickAt(13000);
    EXPECT_EQ(count("connect"), 0);
    EXPECT_TRUE(logged("fan is hold on(true) or rssi(-40) is too lite than -100, do not reconnect"));

    // Toggled back: the next tick connects again.
    supervisor->toggleStandby();
    EXPECT_FALSE(supervisor->holdOn());
    tickAt(14500);
    EXPECT_EQ(count("connect"), 1);

    // A connection made by hand while held clears the hold.
    state().holdOn = true;
    connectUnit(15000);
    EXPECT_FALSE(supervisor->holdOn());
}

// A new-protocol status report with the mode `mode`, and an old-protocol one.
std::vector<int> newStatus(int mode)
{
    // Index 2 is the protocol version, here 3, and index 3 the mode.
    return {0xc0, 0, 3, mode, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70};
}

std::vector<int> oldStatus(int mode)
{
    // The old frame has its mode at index 13, not at index 3 as the new one does.
    return {0x49, 0, 0x11, 21, 22, 23, 0, 0, 0, 0, 31, 32, 0, mode, 40, 0, 25, 28};
}

// Counts the new protocol's automatic command by its first byte. The old protocol's automatic mode
// sends 40, 41 or 42 instead, so on such a unit the count has to stay at zero.
int automaticCommands(const std::vector<std::string> &commands)
{
    return static_cast<int>(
        std::count_if(commands.begin(), commands.end(), [](const auto &c) { return c.starts_with("84"); }));
}

TEST_F(SupervisorTest, WithAutoModeRestartTheUsersChoiceHoldsUntilTheNextReconnection)
{
    Global &g = Global::instance();
    g.config.lastMode = 4;
    g.config.autoModeRestart = true;
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    // The unit reports document mode, so the automatic command can only come from the remembered
    // mode 4.
    notifyAt(6500, newStatus(1));
    calls.clear();
    tickAt(7500);
    EXPECT_EQ(automaticCommands(commands()), 1) << "the connection restores the automatic mode";

    // The user picks the document mode from the status menu; the unit follows.
    notifyAt(8000, kNewAutomatic);
    runner.invokeMethod("modeChange", ValueMap{{"mode", 0}});
    drain();
    calls.clear();
    // Six ticks pass while the setting and the remembered mode would still allow a restart.
    // Applying them in each tick would undo the user's choice within 1.5 s.
    for (int i = 0; i < 6; ++i) {
        notifyAt(9000 + i * 1500, newStatus(1));
        tickAt(9500 + i * 1500);
    }
    EXPECT_EQ(automaticCommands(commands()), 0);
    EXPECT_EQ(g.fan.lastMode, 1);
    EXPECT_TRUE(logged("global fans current mode  1"));

    // A reconnection applies the remembered automatic mode again, once.
    now = kStart + 18000;
    fromPlugin("disConnected", ValueMap{{"name", "ZelvoraSim-3"}});
    // 6 s after the disconnection. The new connection is what makes the remembered mode count
    // again.
    connectUnit(24000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(24500, newStatus(1));
    calls.clear();
    tickAt(25000);
    EXPECT_EQ(automaticCommands(commands()), 1);
    EXPECT_EQ(g.fan.lastMode, 4);
}

TEST_F(SupervisorTest, TheRememberedAutomaticModeDrivesAnOldProtocolUnitWithTheOldController)
{
    // Remembered from a new-protocol unit; an old-protocol unit is connected.
    Global &g = Global::instance();
    g.config.lastMode = 4;
    g.config.autoModeRestart = true;
    cpu = 70.0;
    connectUnit(6000, "ZelvoraSim-0");
    scanReport({{"ZelvoraSim-0", "-40"}});
    EXPECT_TRUE(commands().empty()) << "no new-protocol command before the unit says which it speaks";
    notifyAt(6500, oldStatus(0));
    calls.clear();
    // The remembered mode 4 belongs to the new protocol. On this unit it becomes 3, and 70 °C
    // leads to the entertainment command, which starts with "41".
    tickAt(7500);
    EXPECT_EQ(commands(), std::vector<std::string>{"4100105006000364323701026404500600"});
    EXPECT_TRUE(logged("老协议 自动模式 娱乐模式 1"));
    EXPECT_EQ(g.fan.lastMode, 3);

    // The unit reports the mode it was switched to; the automatic mode goes on and follows the CPU.
    cpu = 85.0;
    // The switch at 7.5 s holds back the ticks up to 13 s, which is 5 whole seconds later. The
    // last tick, at 14.5 s, is the first that may switch to the expert mode for 85 °C.
    for (int i = 0; i < 5; ++i) {
        // The unit names the entertainment mode it was switched to, not the automatic one. The
        // record must stay at 3 all the same, or automatic control would end after its own first
        // switch.
        notifyAt(8000 + i * 1500, oldStatus(1));
        tickAt(8500 + i * 1500);
    }
    EXPECT_TRUE(logged("老协议 自动模式 专家模式 2"));
    ASSERT_FALSE(commands().empty());
    EXPECT_EQ(commands().back(), "4200103206000764323701026404500600");
    EXPECT_EQ(automaticCommands(commands()), 0);
    EXPECT_EQ(g.fan.lastMode, 3);
}

// One row: a unit, its status frames before and after standby, and what it must be told once it is
// back.
struct BackFromStandbyCase {
    std::string name;
    std::string unit;
    std::vector<int> before;  // what the unit reported before the standby
    std::vector<int> standby; // what it reports when connected again
    std::string command;      // the start of the first command after the reconnection
    int mode;                 // the record's mode then
};

class BackFromStandby : public SupervisorTest, public ::testing::WithParamInterface<BackFromStandbyCase>
{
};

TEST_P(BackFromStandby, StartLiftsTheHoldAndTheUnitRunsWhatItRanBefore)
{
    const auto &c = GetParam();
    connectUnit(6000, c.unit);
    scanReport({{c.unit, "-40"}});
    notifyAt(6500, c.before);
    supervisor->toggleStandby();
    drain();
    // Starts the hold-off at 7 s, so the tick at 12.5 s is the one that may connect.
    now = kStart + 7000;
    fromPlugin("disConnected", ValueMap{{"name", c.unit}});

    calls.clear();
    // The second toggle lifts the hold and sends nothing by itself. The earlier mode is restored
    // after the unit has reconnected and reported.
    supervisor->toggleStandby();
    drain();
    EXPECT_FALSE(supervisor->holdOn());
    EXPECT_TRUE(commands().empty()) << "start puts nothing in standby";
    EXPECT_EQ(count("disconnect"), 0);
    tickAt(12500);
    EXPECT_EQ(count("connect"), 1);

    connectUnit(13000, c.unit);
    notifyAt(13500, c.standby);
    // Clears the reads of the new connection, so the first command left is the one that restores
    // the mode.
    calls.clear();
    tickAt(14000);
    ASSERT_FALSE(commands().empty());
    // Compares the beginning of the command alone, so a short prefix such as "84" does not pin the
    // bytes that follow it.
    EXPECT_EQ(commands()[0].substr(0, c.command.size()), c.command);
    EXPECT_EQ(Global::instance().fan.lastMode, c.mode);
}

// The frames after standby report mode 8 on the new protocol and 4 on the old one. The expected
// modes 4, 2 and 3 therefore cannot come from those frames and must have been kept from before the
// standby.
INSTANTIATE_TEST_SUITE_P(
    Modes, BackFromStandby,
    ::testing::Values(BackFromStandbyCase{"new_automatic", "ZelvoraSim-3", {0xc0, 0, 3, 4, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70},
                                          {0xc0, 0, 3, 8, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70}, "84", 4},
                      // The entertainment mode's switch with its difference 3.
                      BackFromStandbyCase{"new_entertainment", "ZelvoraSim-3", {0xc0, 0, 3, 2, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70},
                                          {0xc0, 0, 3, 8, 12, 13, 0, 0, 30, 28, 0, 0, 0, 60, 70}, "8200020103", 2},
                      // 55 °C: the old controller's document band.
                      BackFromStandbyCase{"old_automatic", "ZelvoraSim-0",
                                          {0x49, 0, 0x11, 21, 22, 23, 0, 0, 0, 0, 31, 32, 0, 3, 40, 0, 25, 28},
                                          {0x49, 0, 0x11, 21, 22, 23, 0, 0, 0, 0, 31, 32, 0, 4, 40, 0, 25, 28}, "40", 3}),
    [](const auto &info) { return info.param.name; });

TEST_F(SupervisorTest, AsleepTheTickRestsSoNothingUndoesTheStandbyAndWakingControlsAtOnce)
{
    // The automatic mode is re-applied on every tick by "autoModeRestart": asleep, it must not be.
    Global::instance().config.lastMode = 4;
    Global::instance().config.autoModeRestart = true;
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, kNewAutomatic);
    tickAt(7500);
    calls.clear();

    supervisor->prepareForSleep(true);
    drain();
    EXPECT_EQ(commands(), (std::vector<std::string>{"60000188"}));
    // The timer keeps firing during sleep. A tick that did its usual work would apply the
    // automatic mode again and start the unit that was just put in standby.
    for (int i = 1; i <= 4; ++i)
        tickAt(7500 + i * 1500);
    now = kStart + 14000;
    fromPlugin("disConnected", Value());
    tickAt(15000);
    EXPECT_EQ(commands(), (std::vector<std::string>{"60000188"}));
    // Not even the temperature is asked for: the sleeping tick ends before its first call to the
    // plug-in.
    EXPECT_EQ(count("cpuTemper"), 0);
    EXPECT_EQ(count("connect"), 0);

    // Awake 1 s after the disconnection report: no 5 s hold-off, the unit in range is connected at once.
    now = kStart + 15000;
    // No timer is fired after this, so the connection has to come from the waking itself.
    supervisor->resumeFromSleep();
    drain();
    EXPECT_FALSE(supervisor->sleeping());
    EXPECT_EQ(count("connect"), 1);
    EXPECT_TRUE(logged("begin connect peer ZelvoraSim-3"));
}

TEST_F(SupervisorTest, AfterWakingTheOldProtocolControllerDoesNotWaitOutItsSpacing)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    cpu = 70.0;
    notifyAt(6500, kOldAutomatic);
    calls.clear();
    tickAt(7500);
    ASSERT_EQ(commands().size(), 1u) << "the tick's switch";
    notifyAt(8000, kOldAutomatic);
    supervisor->prepareForSleep(false);
    // Waking comes 1.5 s after the last switch, well inside the old protocol's spacing. The clock
    // is set first because the controller runs during the call below.
    now = kStart + 9000;
    calls.clear();
    supervisor->resumeFromSleep();
    drain();
    // 1.5 s after the last switch, which the tick alone would space to 6 s.
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].substr(0, 2), "41");
}

TEST_F(SupervisorTest, TheUsersStandbyHoldsThroughSleepAndWake)
{
    connectUnit(6000);
    scanReport({{"ZelvoraSim-3", "-40"}});
    notifyAt(6500, kNewAutomatic);
    supervisor->toggleStandby();
    now = kStart + 7000;
    fromPlugin("disConnected", Value());
    supervisor->prepareForSleep(true);
    calls.clear();
    // A minute later the 5 s hold-off has long passed, so the missing connection is due to the
    // user's hold alone.
    now = kStart + 60000;
    supervisor->resumeFromSleep();
    drain();
    scanReport({{"ZelvoraSim-3", "-40"}});
    tickAt(61500);
    EXPECT_EQ(count("connect"), 0);
    EXPECT_TRUE(commands().empty());
}

TEST(SupervisorClock, MeasuresOnTheMonotonicClockWhateverTheWallClockSays)
{
    // The wall clock counts from 1970 and can be set; the monotonic one counts from boot and cannot.
    using namespace std::chrono;
    // The one test that uses the real clock: the fixture replaces it with `now`, so the
    // supervisor's own time source is checked here without a supervisor.
    const auto clock = ConnectionSupervisor::monotonicClock();
    const std::int64_t before = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const std::int64_t read = clock();
    const std::int64_t after = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // The reading has to lie between two taken directly from steady_clock. The bounds are
    // inclusive because the three may fall into the same millisecond. Time counted from 1970 would
    // lie far above the upper one.
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

} // namespace
