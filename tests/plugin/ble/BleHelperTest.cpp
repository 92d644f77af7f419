/*
 * Checks BleHelper against a scripted radio, so a case needs no Bluetooth hardware and no event
 * loop. A case feeds events in through the fake radio or straight into the helper. The helper's
 * radio requests and its callbacks then land in one shared trace that is compared as a whole, so a
 * missing, extra or reordered step fails. Log lines go to a separate list, filled through the
 * process-wide log sink that each rig installs and removes again. The table of scripts covers the
 * conversations, and the single tests after it cover the helper's fields, the exact log text and
 * running with no radio at all.
 */
#include "plugin/ble/BleHelper.h"

#include "plugin/host/SystemLog.h"
#include "tests/fakes/FakeRadio.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using Trace = std::vector<std::string>;

// The notify characteristic stands before the write one here. Cases that connect with this service
// therefore see the notify request before the connected callback, and a case that needs the other
// order spells out its own service.
const RadioService kUnitService{"ae00", {{"ae02", RadioProperty::Notify}, {"ae10", RadioProperty::Write}}};

// A helper over a scripted radio. Radio requests and the helper's callbacks land in one trace, in the order
// they happened, so a case states the whole conversation.
struct Rig {
    FakeRadio radio;
    // Seconds, as the rating cases add 2 or 0.5 to it. The helper reads it through the lambda
    // below, so time stands still until a case moves it.
    double now = 1000;
    BleHelper helper{&radio, [this] { return now; }};
    // An alias of the radio's own request list, which is what puts requests and callbacks into one
    // sequence. It has to be declared after the radio it refers to.
    Trace &trace = radio.requests;
    Trace log;

    // The sink and the callbacks capture this rig's address, so a rig must stay where it was built
    // and only one can receive the log at a time.
    Rig()
    {
        SystemLog::setSink([this](const std::string &line) { log.push_back(line); });
        helper.backPeripheralsBlock = [this](const std::vector<std::string> &list,
                                             const std::map<std::string, int> &rssi) {
            std::string line = "peripherals";
            for (const auto &id : list) {
                // The first identifier follows a space and later ones a comma, so P1 and P2 give
                // "peripherals P1,P2". An empty list adds nothing and leaves "peripherals rssi".
                line += (id == list.front() ? " " : ",") + id;
            }
            line += " rssi";
            // The map iterates in key order, so expected strengths are sorted by identifier and
            // not by the order of discovery.
            for (const auto &[id, value] : rssi) {
                line += ' ' + id + '=' + std::to_string(value);
            }
            trace.push_back(line);
        };
        helper.backConnectedBlock = [this](const std::string &id, const BleHelper::Characteristic &ch) {
            trace.push_back("connected " + id + ' ' + ch.service + '/' + ch.characteristic.uuid);
        };
        helper.backDisConectedBlock = [this](const std::string &name) {
            trace.push_back("disconnected " + name);
        };
        helper.backDataBlock = [this](const RadioBytes &data) {
            trace.push_back("data " + FakeRadio::hex(data));
        };
    }
    // The sink lambda points into this rig and the sink outlives it, so it has to be replaced
    // before the rig is gone.
    ~Rig() { SystemLog::setSink({}); }

    // Powered on, scanning, P1 ("Unit-A") connected with the given services up to the service discovery.
    void connectUpToServices(std::vector<RadioService> services)
    {
        radio.addPeripheral("P1", "Unit-A", std::move(services));
        radio.emitState(RadioState::PoweredOn);
        radio.emitDiscovered("P1", -40);
        radio.connect("P1");
        radio.emitConnected("P1");
        radio.emitServices("P1");
        // Drops the scan, connect and discovery requests made on the way, so an expected trace
        // starts with what the case itself causes.
        trace.clear();
    }
    void connectUnit()
    {
        connectUpToServices({kUnitService});
        // Answering for the only service gives the helper its write and notify characteristics, so
        // after this it can send.
        radio.emitCharacteristics("P1", "ae00");
        trace.clear();
    }
};

struct Script {
    const char *name;
    std::function<void(Rig &)> run;
    Trace expected;
};

class BleHelperScript : public ::testing::TestWithParam<Script>
{
};

TEST_P(BleHelperScript, RadioRequestsAndCallbacks)
{
    Rig rig;
    GetParam().run(rig);
    EXPECT_EQ(rig.trace, GetParam().expected);
}

// Gives 1, 2, 3 and so on, so a lost, repeated or swapped byte shows in the hex text. For 45 bytes
// the last is 0x2d; beyond 255 the cast would wrap to 0.
RadioBytes bytes(std::size_t count)
{
    RadioBytes data(count);
    for (std::size_t i = 0; i < count; ++i) {
        data[i] = static_cast<std::uint8_t>(i + 1);
    }
    return data;
}

const Script kScripts[] = {
    {"PowerOnStartsScanning", [](Rig &r) { r.radio.emitState(RadioState::PoweredOn); }, {"startScan"}},
    {"ConnectRunsDiscovery",
     [](Rig &r) {
         // The first service has no characteristics at all, yet the helper still asks for them:
         // one request per service, in the order the radio lists them.
         r.radio.addPeripheral("P1", "Unit-A", {{"180a", {}}, kUnitService});
         r.radio.emitState(RadioState::PoweredOn);
         r.radio.emitConnected("P1");
         r.radio.emitServices("P1");
     },
     {"startScan", "stopScan", "discoverServices P1", "readRssi P1", "discoverCharacteristics P1 180a",
      "discoverCharacteristics P1 ae00"}},
    {"NotifyListedBeforeWrite",
     [](Rig &r) {
         r.connectUpToServices({kUnitService});
         r.radio.emitCharacteristics("P1", "ae00");
     },
     {"notify P1 ae00 ae02 on", "connected P1 ae00/ae10"}},
    {"NotifyListedAfterWrite",
     [](Rig &r) {
         r.connectUpToServices({{"ae00", {{"ae10", RadioProperty::Write}, {"ae02", RadioProperty::Notify}}}});
         r.radio.emitCharacteristics("P1", "ae00");
     },
     {"connected P1 ae00/ae10", "notify P1 ae00 ae02 on"}},
    {"UpperCaseIdentifiersMatch",
     [](Rig &r) {
         // Matching ignores case, but the identifiers go back to the radio and up to the callback
         // in the spelling the radio gave.
         r.connectUpToServices({{"AE00", {{"AE10", RadioProperty::Write}, {"AE02", RadioProperty::Notify}}}});
         r.radio.emitCharacteristics("P1", "AE00");
     },
     {"connected P1 AE00/AE10", "notify P1 AE00 AE02 on"}},
    {"SecondServiceWithoutWriteCharacteristicCancels",
     [](Rig &r) {
         r.connectUpToServices({kUnitService, {"180a", {{"2a29", RadioProperty::Read}}}});
         r.radio.emitCharacteristics("P1", "ae00");
         // Services are judged one by one as their answers arrive. The first has already been
         // reported as connected when the second, lacking a write characteristic, makes the helper
         // cancel.
         r.radio.emitCharacteristics("P1", "180a");
     },
     {"notify P1 ae00 ae02 on", "connected P1 ae00/ae10", "cancel P1"}},
    {"ServiceDiscoveryErrorCancels",
     [](Rig &r) {
         r.connectUpToServices({kUnitService});
         r.radio.emitServices("P1", "timeout");
     },
     {"cancel P1"}},
    {"CharacteristicDiscoveryErrorCancels",
     [](Rig &r) {
         r.connectUpToServices({kUnitService});
         r.radio.emitCharacteristics("P1", "ae00", "timeout");
     },
     {"cancel P1"}},
    {"NamelessPeripheralIsRatedButNeverListed",
     [](Rig &r) {
         r.radio.addPeripheral("P1", "Unit-A");
         r.radio.addPeripheral("N", std::nullopt);
         r.radio.addPeripheral("E", "");
         r.radio.emitState(RadioState::PoweredOn);
         r.radio.emitDiscovered("N", -70);
         r.radio.emitDiscovered("E", -75);
         // Only a named peripheral triggers a report. N and E just store their strengths, which
         // then appear in the report P1 causes, hence a single line with three values.
         r.radio.emitDiscovered("P1", -40);
     },
     {"startScan", "peripherals P1 rssi E=-75 N=-70 P1=-40"}},
    {"SamePeripheralTwiceIsListedOnceWithItsLatestStrength",
     [](Rig &r) {
         r.radio.addPeripheral("P1", "Unit-A");
         r.radio.addPeripheral("P2", "Unit-B");
         r.radio.emitState(RadioState::PoweredOn);
         r.radio.emitDiscovered("P1", -40);
         // The repeat stores -55 but sends no report of its own. The new value only becomes
         // visible with the report that P2 causes.
         r.radio.emitDiscovered("P1", -55);
         r.radio.emitDiscovered("P2", -60);
     },
     {"startScan", "peripherals P1 rssi P1=-40", "peripherals P1,P2 rssi P1=-55 P2=-60"}},
    {"SignalStrengthReadingReportsTheList",
     [](Rig &r) {
         r.connectUnit();
         r.radio.emitRssi("P1", -48);
         // A reading that carries an error is ignored, so -99 is neither stored nor reported.
         r.radio.emitRssi("P1", -99, "busy");
     },
     {"peripherals P1 rssi P1=-48"}},
    {"ConnectedUnitMissedByANewScanIsListedAgainByItsSignalReading",
     [](Rig &r) {
         r.connectUnit();
         r.helper.startScan(); // a refresh: the lists start empty, the connected unit does not advertise
         // The scan request has emptied both lists. The reading alone puts P1 back, and it can be
         // listed because it has a name.
         r.radio.emitRssi("P1", -52);
     },
     {"startScan", "peripherals P1 rssi P1=-52"}},
    {"NamelessPeripheralIsNotListedByItsSignalReading",
     [](Rig &r) {
         r.radio.addPeripheral("N", std::nullopt);
         r.radio.emitState(RadioState::PoweredOn);
         r.radio.emitConnected("N");
         r.trace.clear();
         r.radio.emitRssi("N", -50);
     },
     {"peripherals rssi N=-50"}},
    {"SendOf45BytesGoesOutIn20_20_5",
     [](Rig &r) {
         r.connectUnit();
         // 45 splits into 20 + 20 + 5: bytes 0x01 to 0x14, 0x15 to 0x28 and 0x29 to 0x2d. The last
         // piece is sent short, without padding.
         r.helper.sendPacket(bytes(45));
     },
     {"write P1 ae00 ae10 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14",
      "write P1 ae00 ae10 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 27 28",
      "write P1 ae00 ae10 29 2a 2b 2c 2d"}},
    {"SendOf20BytesIsOnePiece",
     [](Rig &r) {
         r.connectUnit();
         // The boundary case: an exact multiple of 20 must not be followed by an empty write.
         r.helper.sendPacket(bytes(20));
     },
     {"write P1 ae00 ae10 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14"}},
    {"EmptySendWritesNothing",
     [](Rig &r) {
         r.connectUnit();
         r.helper.sendPacket({});
     },
     {}},
    {"SendWithoutConnectionIsDropped", [](Rig &r) { r.helper.sendPacket(bytes(3)); }, {}},
    // The lost link let the unit go: nothing is left to write to.
    {"SendAfterALostLinkIsDropped",
     [](Rig &r) {
         r.connectUnit();
         r.radio.emitDisconnected("P1");
         r.helper.sendPacket(bytes(3));
     },
     {"disconnected Unit-A", "startScan"}},
    // A link that went down without a report: the first send finds it, lets the unit go and reports it.
    {"SendFindingTheLinkDownUnreportedCancelsAndReportsIt",
     [](Rig &r) {
         r.connectUnit();
         r.radio.peripheral("P1").state = RadioPeripheralState::Disconnected;
         // The first send sees the state, cancels and reports the loss. The second finds no unit
         // any more and adds nothing, so the loss is reported once.
         r.helper.sendPacket(bytes(3));
         r.helper.sendPacket(bytes(3));
     },
     {"cancel P1", "disconnected Unit-A"}},
    {"SendWhileConnectingStillWrites",
     [](Rig &r) {
         r.connectUnit();
         // Only a link that is down makes a send give up; one that is still coming up gets the
         // write passed on to the radio.
         r.radio.peripheral("P1").state = RadioPeripheralState::Connecting;
         r.helper.sendPacket(bytes(2));
     },
     {"write P1 ae00 ae10 01 02"}},
    {"WriteErrorCancels",
     [](Rig &r) {
         r.connectUnit();
         // The first answer has no error and leaves no mark in the trace, so the single cancel
         // belongs to the second.
         r.helper.valueWritten("P1", "ae00", "ae10", {});
         r.helper.valueWritten("P1", "ae00", "ae10", "unlikely");
     },
     {"cancel P1"}},
    {"FailedConnectionScansAgain",
     [](Rig &r) {
         r.radio.addPeripheral("P1", "Unit-A");
         r.radio.emitState(RadioState::PoweredOn);
         r.radio.emitConnected("P1");
         r.helper.peripheralConnectFailed("P1", "refused");
     },
     {"startScan", "stopScan", "discoverServices P1", "readRssi P1", "startScan"}},
    {"LostLinkReportsNameAndScansAgain",
     [](Rig &r) {
         r.connectUnit();
         r.radio.emitDisconnected("P1", "timeout");
     },
     {"disconnected Unit-A", "startScan"}},
    {"LostLinkOfNamelessPeripheralReportsEmptyName",
     [](Rig &r) {
         r.radio.addPeripheral("N", std::nullopt);
         r.radio.emitState(RadioState::PoweredOn);
         r.radio.emitConnected("N");
         r.trace.clear();
         r.radio.emitDisconnected("N");
     },
     {"disconnected ", "startScan"}},
    {"ValuesPassUpAndRateTheLinkAtMostEveryTwoSeconds",
     [](Rig &r) {
         r.connectUnit();
         r.radio.emitValue("P1", "ae00", "ae02", {0x5a, 0x01});
         r.radio.emitRssi("P1", -45);
         // The first value, at 1000, asks for a reading. At 1002 exactly two seconds have passed,
         // which is enough to ask again; at 1002.5 only half a second has. The data goes up each
         // time, even when empty or from another service.
         r.now += 2;
         r.radio.emitValue("P1", "ae00", "ae02", {});
         r.now += 0.5;
         r.radio.emitValue("P1", "180a", "2a29", {0xff});
     },
     {"readRssi P1", "data 5a 01", "peripherals P1 rssi P1=-45", "data ", "readRssi P1", "data ff"}},
    {"FramesOfOneRoundAskForTheStrengthOnceWhileTheAnswerIsOnItsWay",
     [](Rig &r) {
         r.connectUnit();
         r.radio.emitValue("P1", "ae00", "ae02", {0x01});
         r.radio.emitValue("P1", "ae00", "ae02", {0x02});
         r.radio.emitValue("P1", "ae00", "ae02", {0x03});
         // An answer that never came does not stop the rating for good.
         r.now += 2.5;
         // The clock is at 1002.5 and the request from 1000 is still unanswered, yet it is old
         // enough to be repeated. At 1003.5 only one second has passed since that second request,
         // so none follows.
         r.radio.emitValue("P1", "ae00", "ae02", {0x04});
         r.radio.emitRssi("P1", -45);
         r.now += 1;
         r.radio.emitValue("P1", "ae00", "ae02", {0x05});
     },
     {"readRssi P1", "data 01", "data 02", "data 03", "readRssi P1", "data 04", "peripherals P1 rssi P1=-45",
      "data 05"}},
    {"ValueErrorCancels",
     [](Rig &r) {
         r.connectUnit();
         // The value is present, but the error wins: no data line appears, only the cancel.
         r.helper.valueUpdated("P1", "ae00", "ae02", RadioBytes{1}, "bad");
     },
     {"cancel P1"}},
    {"PowerOffStopsScanningAndPowerOnResumes",
     [](Rig &r) {
         r.radio.emitState(RadioState::PoweredOn);
         r.radio.emitState(RadioState::PoweredOff);
         // With the power off this request does not reach the radio. The last startScan in the
         // trace comes from the power returning.
         r.helper.startScan();
         r.radio.emitState(RadioState::PoweredOn);
     },
     {"startScan", "stopScan", "startScan"}},
    // The radio keeps scanning and reports again what it hears, for the lists just emptied.
    {"StartScanWhileScanningAsksTheRadioToReportAgain",
     [](Rig &r) {
         r.radio.emitState(RadioState::PoweredOn);
         r.helper.startScan();
     },
     {"startScan", "startScan"}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, BleHelperScript, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script> &info) {
                             // Becomes part of the test's name, so script names must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(BleHelper, StartScanEmptiesTheListsEvenWhenAlreadyScanning)
{
    Rig rig;
    rig.radio.addPeripheral("P1", "Unit-A");
    rig.radio.emitState(RadioState::PoweredOn);
    rig.radio.emitDiscovered("P1", -40);
    rig.log.clear();

    // The fake does not announce P1 again by itself, so the lists stay empty and the clearing can
    // be seen.
    rig.helper.startScan();

    EXPECT_TRUE(rig.helper.aPeArray.empty());
    EXPECT_TRUE(rig.helper.aRssiMap.empty());
    EXPECT_EQ(rig.log, Trace{"Blehelper already is scanning."});
}

TEST(BleHelper, RadioStatesAreLogged)
{
    Rig rig;
    rig.helper.startScan();
    // Unsupported leaves no line of its own in the expected log. Power on comes before power off,
    // so that a scan is running when the power goes and its stop is logged too.
    for (RadioState s : {RadioState::Unknown, RadioState::Resetting, RadioState::Unauthorized,
                         RadioState::Unsupported, RadioState::PoweredOn, RadioState::PoweredOff}) {
        rig.radio.emitState(s);
    }
    EXPECT_EQ(rig.log,
              (Trace{"ble power not on.", "BLE unknown", "BLE ressetting", "BLE unauthorized", "powered on",
                     "start ble scan task.", "BLE powered off", "stop ble scan task."}));
    EXPECT_FALSE(rig.helper.powerOn);
    EXPECT_FALSE(rig.helper.scanState);
}

TEST(BleHelper, ConnectionHoldsTheUnitUntilItsLinkIsLost)
{
    Rig rig;
    rig.connectUnit();
    ASSERT_EQ(rig.helper.pe, "P1");
    ASSERT_TRUE(rig.helper.writeCh);
    EXPECT_EQ(rig.helper.writeCh->characteristic.uuid, "ae10");
    ASSERT_TRUE(rig.helper.notifyCh);
    EXPECT_EQ(rig.helper.notifyCh->characteristic.uuid, "ae02");
    EXPECT_FALSE(rig.helper.scanState);

    // Another peripheral's lost link changes nothing; the unit's own lets it go.
    rig.radio.emitDisconnected("P2");
    // P2 was never registered as a peripheral here; the loss is matched by identifier against the
    // unit held.
    EXPECT_EQ(rig.helper.pe, "P1");
    rig.radio.emitDisconnected("P1");
    EXPECT_FALSE(rig.helper.pe);
    EXPECT_FALSE(rig.helper.writeCh);
    EXPECT_FALSE(rig.helper.notifyCh);
}

TEST(BleHelper, ConnectionLogLinesAreVerbatim)
{
    Rig rig;
    // A hostile name must come out as data, whatever it looks like.
    rig.radio.addPeripheral("P1", "%s%n", {kUnitService});
    rig.radio.emitState(RadioState::PoweredOn);
    rig.log.clear();
    rig.radio.emitConnected("P1");
    rig.radio.emitServices("P1");
    rig.radio.emitCharacteristics("P1", "ae00");
    rig.radio.emitDisconnected("P1", "timeout");

    const std::string peripheral = "<Peripheral: identifier = P1, name = %s%n, state = connected>";
    // The success line comes only after the characteristics line, since finding the write
    // characteristic is what counts as connected. The properties print as the radio's bits in hex:
    // 0x10 for notify and 0x8 for write.
    const Trace expected{
        "centralManager(_:didConnect:)连接外设成功。 central:<CentralManager: state = poweredOn, scanning = "
        "yes>"
        ",peripheral:" +
            peripheral + " ",
        "stop ble scan task.",
        "peripheral(_:didDiscoverServices:)搜索到服务 设备(peripheral)：%s%n ",
        "peripheral(_:didDiscoverCharacteristicsFor:error:)发现特征 设备(peripheral)：%s%n 服务(service)："
        "<Service: UUID = ae00> 服务下的特征：(<Characteristic: UUID = ae02, service = ae00, properties = "
        "0x10>, "
        "<Characteristic: UUID = ae10, service = ae00, properties = 0x8>) ",
        "success connect " + peripheral,
        "centralManager(_:didDisconnectPeripheral:error:)连接丢失 外设：%s%n 错误：timeout ",
        "start ble scan task.",
    };
    EXPECT_EQ(rig.log, expected);
}

TEST(BleHelper, FailureLogLinesAreVerbatim)
{
    Rig rig;
    rig.radio.addPeripheral("P1", std::nullopt, {kUnitService});
    rig.radio.emitState(RadioState::PoweredOn);
    rig.log.clear();
    // Each failure is fed in without any connection made first. The scan from power-on is
    // therefore still running, and the two rescans at the end log that instead of a new start.
    rig.radio.emitServices("P1", "e1");
    rig.radio.emitCharacteristics("P1", "ae00", "e2");
    rig.helper.valueWritten("P1", "ae00", "ae10", "e3");
    rig.helper.peripheralConnectFailed("P1", "e4");
    rig.radio.emitDisconnected("P1");

    const Trace expected{
        "peripheral(_:didDiscoverServices:)搜索到服务-出错 设备(peripheral)：nil 搜索服务(Services)失败：e1 ",
        "peripheral(_:didDiscoverCharacteristicsFor:error:)发现特征 设备(peripheral)：nil 服务(service)："
        "<Service: UUID = ae00> 扫描特征(Characteristics)失败：e2 ",
        "peripheral(_:didWriteValueFor:error:) 发送数据失败！错误信息：e3",
        "centralManager(_:didFailToConnect:error:)连接外设失败 nil连接失败：e4 ",
        "Blehelper already is scanning.",
        "centralManager(_:didDisconnectPeripheral:error:)连接丢失 外设：nil 错误：nil ",
        "Blehelper already is scanning.",
    };
    EXPECT_EQ(rig.log, expected);
}

TEST(BleHelper, WithoutARadioNothingIsRequested)
{
    SystemLog::setSink([](const std::string &) {});
    BleHelper helper(nullptr);
    // No radio exists to report its state or a connection, so the case sets by hand the fields
    // that those events would fill.
    helper.powerOn = true;
    helper.startScan();
    EXPECT_TRUE(helper.scanState);
    helper.pe = "P1";
    helper.writeCh = BleHelper::Characteristic{"ae00", {"ae10", RadioProperty::Write}};
    // Nothing is left to compare; the check is that the call returns with a unit and a write
    // characteristic set but no radio behind them.
    helper.sendPacket(bytes(3));
    helper.stopScan();
    EXPECT_FALSE(helper.scanState);
    SystemLog::setSink({});
}

} // namespace
