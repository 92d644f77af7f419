// The plug-in's central driving the simulated radio: the simulation must carry the whole sequence the real
// central runs (scan, connect, discover, subscribe, write in pieces, signal reads, link loss).
#include "plugin/ble/BleHelper.h"
#include "plugin/host/SystemLog.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedWorld.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Wires the plug-in's central to the simulated radio and records each callback in a member. Time
// comes only from the manual clock, so a test must call run() for anything to happen. The
// constructor already runs 1500 ms, so every test starts with a finished first scan.
class SimulatedCentralTest : public testing::Test
{
protected:
    SimulatedCentralTest()
        : world({}, &clock), radio(world.simulatedRadio()),
          central(&radio, [this] { return 1.7e9 + static_cast<double>(clock.nowMs()) / 1000.0; })
    {
        // The sink is global and captures this fixture, so the destructor has to clear it before
        // the log vector is gone.
        SystemLog::setSink([this](const std::string &line) { log.push_back(line); });
        central.backPeripheralsBlock = [this](const std::vector<std::string> &list,
                                              const std::map<std::string, int> &rssi) {
            listed = list;
            strengths = rssi;
        };
        central.backConnectedBlock = [this](const std::string &peripheral,
                                            const BleHelper::Characteristic &) {
            connected.push_back(peripheral);
        };
        central.backDisConectedBlock = [this](const std::string &name) { lost.push_back(name); };
        central.backDataBlock = [this](const RadioBytes &data) { frames.push_back(data); };
        // Attached last, once every callback is in place, so that no early event is lost.
        radio.setDelegate(&central);
        run(1500);
    }

    ~SimulatedCentralTest() override
    {
        // Detaching here, before any member is destroyed, keeps the radio from calling into a
        // central that no longer exists.
        radio.setDelegate(nullptr);
        SystemLog::setSink({});
    }

    void run(std::int64_t ms)
    {
        // Time moves in whole steps of 100 ms, so run(150) would advance 200. The event loop is
        // turned several times a step because handling one outcome can make the central issue a
        // request whose outcome is queued in turn.
        for (std::int64_t done = 0; done < ms; done += 100) {
            clock.advance(100);
            radio.process();
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
        }
    }

    std::string connectTo(const std::string &name)
    {
        const std::string id = world.peripheral(name);
        radio.connect(id);
        run(500);
        return id;
    }

    std::vector<RadioBytes> framesOfKind(std::uint8_t kind) const
    {
        std::vector<RadioBytes> out;
        std::copy_if(frames.begin(), frames.end(), std::back_inserter(out),
                     [&](const RadioBytes &f) { return !f.empty() && f[0] == kind; });
        return out;
    }

    // The declaration order matters: the world takes the clock's address, radio refers into the
    // world, and central takes the radio's address. Members are built in this order and destroyed
    // in reverse.
    ManualSimClock clock;
    SimulatedWorld world;
    SimulatedRadio &radio;
    BleHelper central;
    std::vector<std::string> log;
    std::vector<std::string> listed;
    std::map<std::string, int> strengths;
    std::vector<std::string> connected;
    std::vector<std::string> lost;
    std::vector<RadioBytes> frames;
};
} // namespace

TEST_F(SimulatedCentralTest, ScanListsTheNamedUnitsAndMeasuresTheUnnamedOne)
{
    EXPECT_TRUE(central.powerOn);
    EXPECT_TRUE(radio.isScanning());
    ASSERT_EQ(listed.size(), 2u);
    std::vector<std::string> names;
    for (const auto &id : listed)
        names.push_back(radio.peripheralName(id).value_or(""));
    // Sorted so that the test does not depend on the order in which the units were found.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ZelvoraSim-0", "ZelvoraSim-3"}));
    EXPECT_EQ(central.aRssiMap.size(), 3u) << "the unnamed peripheral gets a signal strength, not a place";
}

TEST_F(SimulatedCentralTest, ConnectsSubscribesAndCarriesCommandsBothWays)
{
    const auto id = connectTo("ZelvoraSim-3");
    ASSERT_EQ(connected, std::vector<std::string>{id});
    EXPECT_FALSE(radio.isScanning()) << "the central stops scanning once connected";
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front()[0], 0xc2);

    // The frames of the session start are dropped, and the following 100 ms are short, so that
    // each read is counted by its single answer.
    frames.clear();
    central.sendPacket({0x4e, 0x00, 0x01, 0x01});
    central.sendPacket({0x81, 0x00, 0x00});
    run(100);
    ASSERT_EQ(framesOfKind(0x4e).size(), 1u);
    ASSERT_EQ(framesOfKind(0x81).size(), 1u);

    // The automatic-mode command (20 bytes, one piece) puts the unit in automatic mode.
    central.sendPacket({0x84, 0, 0x02, 0x03, 60, 0x02, 0, 50, 0, 0, 0x02, 0, 55, 0, 0, 0x04, 0, 0x1e, 0, 0});
    run(1000);
    const auto status = framesOfKind(0xc0);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back()[3], 4);
    EXPECT_EQ(world.unit("ZelvoraSim-3")->mode(), CoolingUnit::Mode::Automatic);

    // Notifications keep fresh signal strengths coming.
    run(5000);
    EXPECT_NEAR(central.aRssiMap.at(id), SimulatedWorld::newUnitRssi, 6);
    EXPECT_GT(central.lastReadAt, 0);
}

TEST_F(SimulatedCentralTest, LinkLossIsReportedByNameAndScanningResumes)
{
    connectTo("ZelvoraSim-0");
    world.setFault(SimFault::LinkLost, true, "ZelvoraSim-0");
    run(31'000);
    ASSERT_EQ(lost, std::vector<std::string>{"ZelvoraSim-0"});
    EXPECT_TRUE(radio.isScanning());
    // A unit still linked would send about three status rounds in the next three seconds, so an
    // empty list shows that the session really ended.
    frames.clear();
    run(3000);
    EXPECT_TRUE(frames.empty());
}

// One failed write is enough: the central is expected to give up the link itself, which shows as
// the unit's name among the lost ones.
TEST_F(SimulatedCentralTest, AWriteErrorEndsTheConnection)
{
    connectTo("ZelvoraSim-3");
    world.setFault(SimFault::WriteErrors, true, "ZelvoraSim-3");
    central.sendPacket({0x81, 0x00, 0x00});
    run(300);
    EXPECT_EQ(lost, std::vector<std::string>{"ZelvoraSim-3"});
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string &line) {
        // A match at position 0 means the line starts with this text, so whatever error message
        // follows may vary.
        return line.rfind("peripheral(_:didWriteValueFor:error:) 发送数据失败！错误信息：", 0) == 0;
    }));
}

// As with the system radio: a unit that refuses the subscription is reported, and the central ends the link
// (the BlueZ end-to-end tests check the same against the fake BlueZ).
TEST_F(SimulatedCentralTest, AFailedSubscriptionEndsTheConnection)
{
    const std::string id = world.peripheral("ZelvoraSim-3");
    // Set before connecting, so that the very first subscription is refused.
    radio.setNotifyErrors(id, true);
    radio.connect(id);
    run(800);
    EXPECT_EQ(connected, std::vector<std::string>{id}) << "the write characteristic was found first";
    EXPECT_EQ(lost, std::vector<std::string>{"ZelvoraSim-3"});
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(radio.peripheralState(id), RadioPeripheralState::Disconnected);
}

TEST_F(SimulatedCentralTest, WeakSignalShowsInTheReportedStrengths)
{
    const auto id = connectTo("ZelvoraSim-3");
    world.setFault(SimFault::WeakSignal, true, "ZelvoraSim-3");
    run(4000);
    // The override must reach both the central's own map and the strengths it last passed to its
    // list callback.
    EXPECT_EQ(central.aRssiMap.at(id), -100);
    EXPECT_EQ(strengths.at(id), -100);
}
