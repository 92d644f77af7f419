/*
 * Drives the plug-in from both sides: the test acts as the application on one end of the link, and
 * as radio, host and thermometer underneath through fakes. Requests go out through call(), which
 * runs the event loop until the reply is in; calls the plug-in makes by itself are collected in
 * received, and what it asks of the radio in radio.requests. Radio events are emitted by hand in
 * the order state, discovery, connection, services, characteristics. Messages arrive through the
 * event loop, so a test has to spin or drain before it looks at received. The log sink and the
 * cached device information are shared by the whole process and are reset around each test.
 */
#include "plugin/LocalPlugin.h"

#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"
#include "plugin/ble/BleHelper.h"
#include "plugin/host/CpuTemperatureSource.h"
#include "plugin/host/HostInfo.h"
#include "plugin/host/PluginPreferences.h"
#include "plugin/host/SystemLog.h"
#include "tests/fakes/FakeRadio.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

using channel::MethodCall;
using channel::MethodChannel;
using channel::MethodReply;
using channel::MethodResult;
using channel::Value;
using channel::ValueList;
using channel::ValueMap;
using Kind = MethodReply::Kind;

// The first two get the same name in SetUp and the third gets none, so a search by name has two
// matches and one peripheral to leave out.
const char *const kId1 = "0E4C6B6A-1F0B-4A51-9E43-3D2E5B7C9A01";
const char *const kId2 = "7A1D9E22-55C4-4C0F-8B6E-0C9F1E2D3B02";
const char *const kId3 = "C3B2A190-8E7D-4C6B-9A58-47362514F303";

// The limit is a number of rounds and not a time: processEvents returns at once when nothing is
// pending, so a message that never comes ends in a failed assertion of the caller and not in a
// hang.
template <class Pred> bool spinUntil(Pred pred)
{
    for (int i = 0; i < 100000 && !pred(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Asked once more, as the last round may have fulfilled the condition just when the counter
    // ran out.
    return pred();
}

// For moments with no condition to wait for, such as showing that nothing more arrives. It takes
// several rounds because handling one event can queue the next.
void drain()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The texts contain a tab, "%s" and trailing newlines, so trimming them or using them as a format
// string on the way to the application or the log would be noticed.
struct FakeHost : HostInfo {
    // Lets a test show that later calls are served from the stored brand and do not ask the host
    // again.
    int brandReads = 0;
    std::string cpuBrand() override
    {
        ++brandReads;
        return "model name\t: Intel(R) Xeon(R) CPU %s\n";
    }
    std::string platformVersion() override { return "Linux Debian GNU/Linux 12 (bookworm) 6.1.0"; }
    std::string serialNumber() override { return "PF2ABC12\n"; }
    std::optional<std::string> version() override { return "1.2.3"; }
    // The missing value has to reach the application as a successful null, not as an error; the
    // reply table has a row for it.
    std::optional<std::string> buildVersion() override { return std::nullopt; }
};

struct FakeTemperature : CpuTemperatureSource {
    // Can be changed after registration, as the plug-in asks again on each cpuTemper call. Zero
    // stands for "no reading".
    double celsius = 47.5;
    double readCelsius() override { return celsius; }
};

// One characteristic for each direction: ae02 delivers notifications, ae10 takes the bytes of cmd.
const RadioService kUnitService{"ae00", {{"ae02", RadioProperty::Notify}, {"ae10", RadioProperty::Write}}};

// The plug-in on the native end of a real link, the test on the application's end.
class LocalPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cache is static and outlives a test. Left filled, it could keep the registration
        // below from asking this test's host, and brandReads would be wrong.
        LocalPlugin::deviceInfoCache.reset();
        SystemLog::setSink([this](const std::string &line) { log.push_back(line); });
        // Only records the call and leaves the result object unused, so the plug-in gets no value
        // back from the application.
        app.setMethodCallHandler([this](const MethodCall &call, MethodResult) { received.push_back(call); });
        plugin = LocalPlugin::registerWith(
            link.nativeEnd(), {ble, host, prefs, temperature, [this](const std::string &cpuInfo) {
                                   registeredWith = cpuInfo;
                                   // Has to be sampled inside the hook: afterwards the block is
                                   // set in either case, and the order could no longer be told.
                                   servedBeforeHook = ble.backPeripheralsBlock != nullptr;
                               }});
        // This only makes the peripherals known to the fake radio. The plug-in learns of one when
        // a test emits its discovery.
        radio.addPeripheral(kId1, "Zelvora-1", {kUnitService});
        radio.addPeripheral(kId2, "Zelvora-1", {kUnitService});
        radio.addPeripheral(kId3, std::nullopt);
    }
    // The sink captures the fixture, so it has to go before the fixture does; a line logged later
    // would be written into a destroyed vector.
    void TearDown() override { SystemLog::setSink({}); }

    // Makes the asynchronous call a blocking one. A NoReply answer from the plug-in also fills
    // reply and passes, whereas a callback that never runs fails the expectation. Other events are
    // handled while it spins, so received may grow during a call.
    MethodReply call(const std::string &method, const Value &argument = {})
    {
        std::optional<MethodReply> reply;
        app.invokeMethod(method, argument, [&](const MethodReply &r) { reply = r; });
        EXPECT_TRUE(spinUntil([&] { return reply.has_value(); })) << method;
        return reply.value_or(MethodReply::noReply());
    }

    // Powered on, both units and a nameless one discovered, the first connected up to its write
    // characteristic.
    void connectFirstUnit()
    {
        radio.emitState(RadioState::PoweredOn);
        radio.emitDiscovered(kId1, -41);
        radio.emitDiscovered(kId3, -80);
        radio.emitDiscovered(kId2, -63);
        radio.emitConnected(kId1);
        radio.emitServices(kId1);
        radio.emitCharacteristics(kId1, "ae00");
        // The scan reports and the connection message must have arrived before the records are
        // cleared, or they would turn up later and be taken for the first result of the test
        // itself.
        drain();
        received.clear();
        radio.requests.clear();
        log.clear();
    }

    // The order of the members matters: each is built after those it uses and destroyed before
    // them. The plug-in comes last, so it goes first, while the link, the helper, the host and the
    // preferences it was given are still alive.
    channel::MessageLink link;
    MethodChannel app{link.appEnd(), "local"};
    FakeRadio radio;
    BleHelper ble{&radio, [] { return 1000.0; }};
    FakeHost host;
    QTemporaryDir dir;
    // The file lies in a temporary folder of its own, so a key stored by one test is unknown to
    // the next.
    PluginPreferences prefs{dir.filePath("LocalPlugin.ini")};
    FakeTemperature temperature;
    std::vector<std::string> log;
    std::vector<MethodCall> received;
    // Stays empty until the hook runs, which tells a hook that was never called from one that was
    // handed an empty text.
    std::optional<std::string> registeredWith;
    bool servedBeforeHook = false;
    std::unique_ptr<LocalPlugin> plugin;
};

// Value and code are compared in each row, whatever its kind: a success must carry an empty code,
// and an error a null value.
struct ReplyCase {
    const char *name;
    const char *method;
    Value argument;
    Kind kind;
    Value value;      // for Success
    std::string code; // for Error
};

class LocalPluginReply : public LocalPluginTest, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(LocalPluginReply, RepliesAsAgreed)
{
    const ReplyCase &c = GetParam();
    const MethodReply reply = call(c.method, c.argument);
    EXPECT_EQ(reply.kind, c.kind) << reply.message;
    EXPECT_EQ(reply.value, c.value) << reply.value.debugString();
    EXPECT_EQ(reply.code, c.code);
    // The wording is left open; an error just has to say something.
    if (c.kind == Kind::Error) {
        EXPECT_FALSE(reply.message.empty());
    }
}

// These rows run with no unit connected and the radio never powered on. A success with a null
// value, as for a key never stored, is distinct from NoReply. For cmd, true means that the text
// was accepted, not that a unit got it, as it also comes back without one. "xyz" is text and so
// passes the argument check, but fails with a code of its own for having no hex digit. Method
// names are matched with their case.
const ReplyCase kReplies[] = {
    {"PlatformVersion",
     "getPlatformVersion",
     {},
     Kind::Success,
     "Linux Debian GNU/Linux 12 (bookworm) 6.1.0",
     ""},
    {"CpuTemperature", "cpuTemper", {}, Kind::Success, 47.5, ""},
    {"Scan", "scan", {}, Kind::NoReply, {}, ""},
    {"Stop", "stop", {}, Kind::NoReply, {}, ""},
    {"LogPrint", "logPrint", "line", Kind::NoReply, {}, ""},
    {"ConnectUnknownName", "connect", ValueMap{{"name", "nobody"}}, Kind::NoReply, {}, ""},
    {"DisconnectWithoutUnit", "disconnect", {}, Kind::Success, "", ""},
    {"SetString", "setString", ValueMap{{"key", "k"}, {"value", 1}}, Kind::Success, true, ""},
    {"GetStringNeverStored", "getString", ValueMap{{"key", "never"}}, Kind::Success, {}, ""},
    {"ConnectedNameWithoutUnit", "getConnectedBleName", {}, Kind::Success, {}, ""},
    {"CmdWithoutUnit", "cmd", ValueMap{{"hex", "a0 01 FF"}}, Kind::Success, true, ""},
    {"SerialNumber", "serialNumber", {}, Kind::Success, "PF2ABC12\n", ""},
    {"Version", "getVersion", {}, Kind::Success, "1.2.3", ""},
    {"NoBuildVersion", "getBuildVersion", {}, Kind::Success, {}, ""},
    {"OtherCase", "GetPlatformVersion", {}, Kind::NotImplemented, {}, ""},
    {"OtherCaseCmd", "CMD", ValueMap{{"hex", "a0"}}, Kind::NotImplemented, {}, ""},
    {"Unknown", "updateFan", {}, Kind::NotImplemented, {}, ""},
    {"LogPrintNotText", "logPrint", ValueMap{{"text", "x"}}, Kind::Error, {}, LocalPlugin::kBadArgument},
    {"ConnectNoMap", "connect", "Zelvora-1", Kind::Error, {}, LocalPlugin::kBadArgument},
    {"ConnectNoName", "connect", ValueMap{}, Kind::Error, {}, LocalPlugin::kBadArgument},
    {"ConnectNameNotText", "connect", ValueMap{{"name", 1}}, Kind::Error, {}, LocalPlugin::kBadArgument},
    {"SetStringNoKey", "setString", ValueMap{{"value", 1}}, Kind::Error, {}, LocalPlugin::kBadArgument},
    {"SetStringNullValue",
     "setString",
     ValueMap{{"key", "k"}, {"value", nullptr}},
     Kind::Error,
     {},
     LocalPlugin::kBadArgument},
    {"GetStringKeyNotText",
     "getString",
     ValueMap{{"key", ValueList{"k"}}},
     Kind::Error,
     {},
     LocalPlugin::kBadArgument},
    {"CmdNoArgument", "cmd", {}, Kind::Error, {}, LocalPlugin::kBadArgument},
    {"CmdHexNotText",
     "cmd",
     ValueMap{{"hex", channel::Bytes{0xa0}}},
     Kind::Error,
     {},
     LocalPlugin::kBadArgument},
    {"CmdWithoutHexDigit", "cmd", ValueMap{{"hex", "xyz"}}, Kind::Error, {}, LocalPlugin::kNoHexDigit},
};

INSTANTIATE_TEST_SUITE_P(Methods, LocalPluginReply, ::testing::ValuesIn(kReplies),
                         [](const ::testing::TestParamInfo<ReplyCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(LocalPluginTest, RegistrationReadsTheBrandOnceAndRunsTheHookWithIt)
{
    EXPECT_EQ(LocalPlugin::cpuInfo, "model name\t: Intel(R) Xeon(R) CPU %s\n");
    EXPECT_EQ(registeredWith, LocalPlugin::cpuInfo);
    EXPECT_TRUE(servedBeforeHook) << "the central's callbacks are installed before the hook runs";

    EXPECT_EQ(call("cpuTemper").value, Value(47.5));
    // The thermometer now has no reading, and the reply still has to be a double, so the
    // application needs no second type for this case.
    temperature.celsius = 0;
    const MethodReply none = call("cpuTemper");
    EXPECT_EQ(none.value, Value(0.0)) << "no reading is a double 0, not an error";
    // Still one read after two cpuTemper calls, so the brand comes from the copy taken at
    // registration.
    EXPECT_EQ(host.brandReads, 1);
    // One line for each of the two cpuTemper calls; registration itself logs nothing.
    EXPECT_EQ(log, (std::vector<std::string>{LocalPlugin::cpuInfo, LocalPlugin::cpuInfo}));
}

// Used as a printf format, the text would lose its conversions and fetch arguments that do not
// exist. Its newline has to stay too, and none may be added.
TEST_F(LocalPluginTest, LogPrintWritesTheTextVerbatim)
{
    call("logPrint", "temp %s%n 100%d\n");
    EXPECT_EQ(log, std::vector<std::string>{"temp %s%n 100%d\n"});
}

TEST_F(LocalPluginTest, ScanResultIsKeyedByIdentifierWithEachSignalStrength)
{
    radio.emitState(RadioState::PoweredOn);
    radio.emitDiscovered(kId1, -41);
    // The nameless peripheral comes between the two units. Leaving it out must not shift the
    // strengths: the second unit keeps -63 and does not get -80.
    radio.emitDiscovered(kId3, -80);
    radio.emitDiscovered(kId2, -63);
    // Two calls are awaited for three discoveries, as the nameless one is not passed on.
    ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
    for (const MethodCall &c : received) {
        EXPECT_EQ(c.method, "scanResult");
    }
    const Value expected = ValueMap{{kId1, ValueMap{{"name", "Zelvora-1"}, {"rssi", "-41"}}},
                                    {kId2, ValueMap{{"name", "Zelvora-1"}, {"rssi", "-63"}}}};
    // The last report alone is enough, since it carries the whole list so far and not just the
    // newcomer. The strengths are texts, not numbers.
    EXPECT_EQ(received.back().argument, expected) << received.back().argument.debugString();
    EXPECT_EQ(plugin->pArray, (std::vector<std::string>{kId1, kId2}));

    // A report whose strengths are unknown still lists every peripheral, with an empty "rssi".
    received.clear();
    ble.backPeripheralsBlock({kId1}, {});
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].argument, Value(ValueMap{{kId1, ValueMap{{"name", "Zelvora-1"}, {"rssi", ""}}}}));
}

TEST_F(LocalPluginTest, ConnectAsksForEveryPeripheralOfThatNameAlsoAfterAScanRestart)
{
    radio.emitState(RadioState::PoweredOn);
    radio.emitDiscovered(kId1, -41);
    radio.emitDiscovered(kId3, -80);
    radio.emitDiscovered(kId2, -63);
    // Switching the radio off and on empties the list of the running scan, as the assertion below
    // confirms. connect must still find both units by name, so it cannot depend on that list
    // alone.
    radio.emitState(RadioState::PoweredOff);
    radio.emitState(RadioState::PoweredOn); // a new scan that has reported nothing yet
    ASSERT_TRUE(ble.aPeArray.empty());
    radio.requests.clear();

    call("connect", ValueMap{{"name", "Zelvora-1"}});
    EXPECT_EQ(radio.requests,
              (std::vector<std::string>{std::string("connect ") + kId1, std::string("connect ") + kId2}));
}

TEST_F(LocalPluginTest, UnitEventsBecomeCallsToTheApplication)
{
    radio.emitState(RadioState::PoweredOn);
    radio.emitDiscovered(kId1, -41);
    radio.emitConnected(kId1);
    radio.emitServices(kId1);
    // Lets the scan report of the discovery arrive before the records are cleared, so that it is
    // not counted among the four calls below.
    drain();
    log.clear();
    received.clear();
    // "connected" is expected from this step on, not from the link or the services before it: only
    // now is there a characteristic to write to.
    radio.emitCharacteristics(kId1, "ae00");
    radio.emitValue(kId1, "ae00", "ae02", {0x5a, 0x00, 0xff});
    radio.emitValue(kId1, "ae00", "ae02", {});
    radio.emitDisconnected(kId1);
    ASSERT_TRUE(spinUntil([&] { return received.size() == 4; }));
    // Gives a surplus fifth call the chance to arrive, which the exact count below would then
    // catch.
    drain();
    ASSERT_EQ(received.size(), 4u);

    EXPECT_EQ(received[0].method, "connected");
    EXPECT_EQ(received[0].argument, Value(ValueMap{{"name", "Zelvora-1"}}));
    EXPECT_EQ(received[1].method, "bleReceive");
    // Bytes travel as a list of numbers from 0 to 255: 0xff has to arrive as 255, where a signed
    // char would make it -1.
    EXPECT_EQ(received[1].argument, Value(ValueList{0x5a, 0, 0xff}));
    EXPECT_EQ(received[2].method, "bleReceive");
    // A notification without content is passed on as an empty list and not swallowed.
    EXPECT_EQ(received[2].argument, Value(ValueList{}));
    EXPECT_EQ(received[3].method, "disConnected");
    EXPECT_EQ(received[3].argument, Value(ValueMap{{"name", "Zelvora-1"}}));

    const std::string connectedLine =
        "设备已连接，peripheral:<Peripheral: identifier = " + std::string(kId1) +
        ", name = Zelvora-1, state = connected>，characteristic:<Characteristic: "
        "UUID = ae10, service = ae00, properties = 0x8>";
    EXPECT_NE(std::find(log.begin(), log.end(), connectedLine), log.end());
}

TEST_F(LocalPluginTest, ScanResultWhileConnectedCarriesFreshStrength)
{
    connectFirstUnit();
    // The discovery reported -41 and its call was cleared by the set-up, so -50 can only come from
    // a report made for this event.
    radio.emitRssi(kId1, -50);
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(*received[0].argument.find(kId1)->find("rssi"), Value("-50"));
}

TEST_F(LocalPluginTest, DisconnectReleasesTheUnitAndTheLostLinkIsReported)
{
    connectFirstUnit();
    EXPECT_EQ(call("getConnectedBleName").value, Value("Zelvora-1"));

    EXPECT_EQ(call("disconnect").value, Value(""));
    EXPECT_EQ(radio.requests, std::vector<std::string>{std::string("cancel ") + kId1});
    // The name is gone as soon as the disconnect is requested, before the radio has confirmed the
    // end of the link.
    EXPECT_EQ(call("getConnectedBleName").value, Value());

    radio.emitDisconnected(kId1);
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].method, "disConnected");
    EXPECT_EQ(received[0].argument, Value(ValueMap{{"name", "Zelvora-1"}}));
    // With the link gone, the search for units has to start again by itself.
    EXPECT_EQ(radio.requests.back(), "startScan");
}

// The same end without a disconnect call before it: the radio's report alone has to drop the name
// and inform the application.
TEST_F(LocalPluginTest, LostLinkEndsTheConnectedName)
{
    connectFirstUnit();
    radio.emitDisconnected(kId1);
    EXPECT_EQ(call("getConnectedBleName").value, Value());
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].method, "disConnected");
}

TEST_F(LocalPluginTest, ALinkDownUnreportedIsNoConnectionAndItsDisconnectIsReported)
{
    connectFirstUnit();
    // Changes the state without emitting an event, so the plug-in gets no callback and can learn
    // of the lost link only by looking at the peripheral.
    radio.peripheral(kId1).state = RadioPeripheralState::Disconnected;
    EXPECT_EQ(call("getConnectedBleName").value, Value()) << "only a link that is up counts";

    // The application's disconnect (the silence watchdog's) finds nothing to cancel: the end is reported
    // all the same, so the application stops believing the unit connected.
    EXPECT_EQ(call("disconnect").value, Value(""));
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].method, "disConnected");
    EXPECT_EQ(received[0].argument, Value(ValueMap{{"name", "Zelvora-1"}}));

    // With no unit at all, too.
    received.clear();
    EXPECT_EQ(call("disconnect").value, Value(""));
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].method, "disConnected");
}

TEST_F(LocalPluginTest, CmdWritesTheBytesInPieces)
{
    connectFirstUnit();
    const std::string prefix = std::string("write ") + kId1 + " ae00 ae10 ";

    EXPECT_EQ(call("cmd", ValueMap{{"hex", "a0 01 FF"}}).value, Value(true));
    // Blanks and upper case in the request make no difference: three bytes go out in one write.
    EXPECT_EQ(radio.requests, std::vector<std::string>{prefix + "a0 01 ff"});

    radio.requests.clear();
    std::string hex;
    // 45 bytes, or 90 hex digits. Three writes with 5 bytes in the last leave 40 for the first
    // two, which fits pieces of 20.
    for (int i = 0; i < 45; ++i) {
        hex += "5a";
    }
    EXPECT_EQ(call("cmd", ValueMap{{"hex", hex}}).value, Value(true));
    ASSERT_EQ(radio.requests.size(), 3u);
    EXPECT_EQ(radio.requests[2], prefix + "5a 5a 5a 5a 5a");
}

TEST_F(LocalPluginTest, StopEndsTheScan)
{
    radio.emitState(RadioState::PoweredOn);
    // Drops what powering on has logged, so the comparison below sees the line of the stop call
    // alone.
    log.clear();
    call("stop");
    EXPECT_FALSE(ble.scanState);
    EXPECT_FALSE(radio.isScanning());
    EXPECT_EQ(log, std::vector<std::string>{"stop ble scan task."});
}

TEST_F(LocalPluginTest, StoredValuesComeBackAsStoredAndGoAwayWithoutValue)
{
    // Nested and of mixed types, so a store that turned numbers or booleans into text would not
    // give back an equal value.
    const Value map = ValueMap{{"z", 1}, {"a", ValueList{2.5, "x", false}}};
    EXPECT_EQ(call("setString", ValueMap{{"key", "KThing"}, {"value", map}}).value, Value(true));
    EXPECT_EQ(call("getString", ValueMap{{"key", "KThing"}}).value, map);

    // Leaving out "value" deletes the key, whereas an explicit null is refused, as the reply table
    // shows.
    EXPECT_EQ(call("setString", ValueMap{{"key", "KThing"}}).value, Value(true));
    EXPECT_EQ(call("getString", ValueMap{{"key", "KThing"}}).value, Value());
}

TEST_F(LocalPluginTest, RemovedPluginLeavesNothingBehind)
{
    // The radio and the helper live on and still handle events, so the plug-in has to take its
    // callbacks out of the helper; one left behind would run on a destroyed object.
    plugin.reset();
    radio.emitState(RadioState::PoweredOn);
    radio.emitDiscovered(kId1, -41); // no plug-in, no callback
    drain();
    EXPECT_TRUE(received.empty());
    // Its handler must be gone from the link as well. The call is still answered, with
    // NotImplemented, so the application is not left waiting.
    EXPECT_EQ(call("getPlatformVersion").kind, Kind::NotImplemented);
}

} // namespace
