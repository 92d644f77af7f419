/*
 * Checks what SMCKit builds on top of single reads: the temperature sensor catalogue, fans,
 * battery, optical drive and clock. Each test stores raw bytes in the simulated SMC, calls one of
 * the higher-level methods and compares the decoded result. Several also look at the recorded
 * requests, to prove that a refused call sent nothing or that a sequence ended at its first error.
 * The last two tests split the keys of an SMC into sensors the catalogue knows and those it does
 * not.
 */
#include "plugin/sensors/SMCKit.h"
#include "sim/sensors/SimulatedMac.h"
#include "sim/sensors/SimulatedSmcDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{

std::uint32_t code(const char *text)
{
    return FourCharCode::fromStaticString(text);
}

class SensorCatalogueTest : public ::testing::Test
{
protected:
    // No sensor key is stored here, so a key that a test does not set is missing, and some tests
    // depend on that.
    void SetUp() override { kit.open(); }

    // Turns a thrown SMCError into a comparable value, with an empty result meaning success.
    // Exceptions of other types pass through and fail the test.
    std::optional<SMCError::Kind> errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const SMCError &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    // Counts the write requests recorded since the last clearRequests, leaving out the reads that
    // a call makes on its way.
    std::size_t writes() const
    {
        return std::count_if(smc.requests().begin(), smc.requests().end(),
                             [](const auto &r) { return r.input.data8 == SMCParamStruct::kSMCWriteKey; });
    }

    SimulatedSmcDriver smc;
    SMCKit kit{smc};
};

TEST(TemperatureSensorsTest, CatalogueIsKeyedByDistinctCaseSensitiveCodes)
{
    const auto &all = TemperatureSensors::all();
    EXPECT_EQ(all.size(), 29u);
    std::set<std::string> names;
    for (const auto &[key, sensor] : all) {
        // The map key repeats the code stored in the sensor; an entry filed under another code
        // would be found under the wrong name.
        EXPECT_EQ(key, sensor.code);
        names.insert(sensor.name);
    }
    EXPECT_EQ(names.size(), all.size());
    EXPECT_EQ(all.at(code("TC0F")), TemperatureSensors::CPU_0_DIE);
    EXPECT_EQ(TemperatureSensors::CPU_0_DIE.name, "CPU_0_DIE");
    EXPECT_EQ(all.at(code("Th0H")).name, "HEATSINK_0");
    EXPECT_EQ(all.at(code("TH0P")).name, "HDD_PROXIMITY");
    // Tm0P and TM0P differ in the case of one letter and are different sensors, so codes must not
    // be folded to one case.
    EXPECT_EQ(all.at(code("Tm0P")).name, "MISC_PROXIMITY");
    EXPECT_EQ(all.at(code("TM0P")).name, "MEM_SLOTS_PROXIMITY");
}

struct FanNameCase {
    const char *name;
    std::string bytes4to15;
    std::string expected;
};

class FanNameTest : public SensorCatalogueTest, public ::testing::WithParamInterface<FanNameCase>
{
};

TEST_P(FanNameTest, TakesBytes4To15TrimmingBlanksAndTabs)
{
    // Four filler bytes take positions 0 to 3 and must not show up in the name. The twelve
    // characters of the case then fill 4 to 15.
    std::vector<std::uint8_t> bytes = {'x', 'y', 'z', 'w'};
    bytes.insert(bytes.end(), GetParam().bytes4to15.begin(), GetParam().bytes4to15.end());
    bytes.push_back('!'); // past byte 15, never part of the name
    // The digit in the key is the fan index passed to fanName.
    smc.setKey("F3ID", DataTypes::FDS, bytes);
    EXPECT_EQ(kit.fanName(3), GetParam().expected);
}

// Trimming touches the two ends alone, so a double blank inside stays. A name made of blanks
// becomes an empty string and not an error.
INSTANTIATE_TEST_SUITE_P(Names, FanNameTest,
                         ::testing::Values(FanNameCase{"trailingBlanks", "Left side   ", "Left side"},
                                           FanNameCase{"tabsBothEnds", "\t CPU fan\t  ", "CPU fan"},
                                           FanNameCase{"full", "ABCDEFGHIJKL", "ABCDEFGHIJKL"},
                                           FanNameCase{"allBlank", "            ", ""},
                                           FanNameCase{"innerBlanksKept", "Rear  Exh   ", "Rear  Exh"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SensorCatalogueTest, AllFansReadsEachFanInIndexOrder)
{
    SimulatedMac::fillIntelSmc(smc);
    EXPECT_EQ(kit.fanCount(), 2);
    EXPECT_EQ(kit.allFans(), (std::vector<SmcFan>{{0, "Left side", 1500, 6000}, {1, "Right side", 1500, 6000}}));
    EXPECT_EQ(kit.fanCurrentSpeed(0), 2000);
    EXPECT_EQ(kit.fanCurrentSpeed(1), 2080);
}

TEST_F(SensorCatalogueTest, AllFansStopsAtTheFirstMissingKey)
{
    SimulatedMac::fillIntelSmc(smc);
    // This key belongs to the second fan. The first fan reads without trouble, but the whole call
    // still throws.
    smc.removeKey("F1Mn");
    EXPECT_EQ(errorOf([&] { kit.allFans(); }), SMCError::Kind::keyNotFound);
}

// The key has room for a single digit, so 10 and -1 cannot be spelled. They are reported as
// keyNotFound before the driver is involved.
TEST_F(SensorCatalogueTest, FanIndexBeyondOneDigitIsRejectedWithoutARequest)
{
    SimulatedMac::fillIntelSmc(smc);
    smc.clearRequests();
    EXPECT_EQ(errorOf([&] { kit.fanMaxSpeed(10); }), SMCError::Kind::keyNotFound);
    EXPECT_EQ(errorOf([&] { kit.fanSetMinSpeed(-1, 100); }), SMCError::Kind::keyNotFound);
    EXPECT_TRUE(smc.requests().empty());
}

TEST_F(SensorCatalogueTest, FanSetMinSpeedOnlyWritesSpeedsWithinOneToMaximum)
{
    struct Case {
        int speed;
        bool written;
    };
    for (const Case &c : {Case{0, false}, Case{-5, false}, Case{6001, false}, Case{1, true}, Case{6000, true},
                          Case{1000, true}}) {
        SCOPED_TRACE(c.speed);
        // 0x5DC0 is 24000, and a quarter of that is 6000: the highest speed the cases below may
        // set.
        smc.setKey("F0Mx", DataTypes::FPE2, {0x5D, 0xC0});
        // Stored afresh for each case with three bytes, so the size of 2 in the write request
        // comes from the FPE2 type and not from the length of the old content.
        smc.setKey("F0Mn", DataTypes::FPE2, {0xAA, 0xBB, 0xCC});
        smc.clearRequests();
        const auto error = errorOf([&] { kit.fanSetMinSpeed(0, c.speed); });
        if (!c.written) {
            EXPECT_EQ(error, SMCError::Kind::unsafeFanSpeed);
            EXPECT_EQ(writes(), 0u);
            continue;
        }
        EXPECT_EQ(error, std::nullopt);
        ASSERT_EQ(writes(), 1u);
        // The write must be the last request. This has to be looked at before fanMinSpeed below
        // sends its own read and takes that place.
        const SMCParamStruct &write = smc.requests().back().input;
        EXPECT_EQ(write.key, code("F0Mn"));
        EXPECT_EQ(write.keyInfo.dataSize, 2u);
        // The bytes behind the two used ones must go out as zero.
        SMCBytes expected{};
        expected[0] = toFPE2(c.speed)[0];
        expected[1] = toFPE2(c.speed)[1];
        EXPECT_EQ(write.bytes, expected);
        EXPECT_EQ(kit.fanMinSpeed(0), c.speed);
    }
}

TEST_F(SensorCatalogueTest, BatteryInformationDecodesTheStateBits)
{
    struct Case {
        std::uint8_t bnum, batp, bsin;
        batteryInfo expected; // count, AC, battery powered, ok, charging
    };
    // In the last byte, bit 0 means charging, bit 1 AC present and bit 6 battery ok: 0x43 sets all
    // three. 0xBC sets none of them and shows that the other bits are ignored. Battery power is
    // true for a BATP of exactly 1, so 2 gives false.
    for (const Case &c :
         {Case{1, 0, 0x43, {1, true, false, true, true}}, Case{1, 0, 0x02, {1, true, false, false, false}},
          Case{2, 1, 0x40, {2, false, true, true, false}}, Case{0, 2, 0x00, {0, false, false, false, false}},
          Case{1, 1, 0xBC, {1, false, true, false, false}}}) {
        SCOPED_TRACE(static_cast<int>(c.bsin));
        smc.setKey("BNum", DataTypes::UInt8, {c.bnum});
        smc.setKey("BATP", DataTypes::Flag, {c.batp});
        smc.setKey("BSIn", DataTypes::UInt8, {c.bsin});
        EXPECT_EQ(kit.batteryInformation(), c.expected);
    }
}

TEST_F(SensorCatalogueTest, BatteryInformationReadsInOrderAndStopsAtTheFirstError)
{
    // BATP is left out on purpose, and it is the second key to be read.
    smc.setKey("BNum", DataTypes::UInt8, {1});
    smc.setKey("BSIn", DataTypes::UInt8, {0x43});
    smc.clearRequests();
    EXPECT_EQ(errorOf([&] { kit.batteryInformation(); }), SMCError::Kind::keyNotFound);
    // Two requests show that BSIn was not asked for, although it is present.
    ASSERT_EQ(smc.requests().size(), 2u);
    EXPECT_EQ(smc.requests()[0].input.key, code("BNum"));
    EXPECT_EQ(smc.requests()[1].input.key, code("BATP"));
}

TEST_F(SensorCatalogueTest, OpticalDriveAndClock)
{
    // A flag counts as set only when its byte is 1; the 2 must read as false.
    for (const auto &[byte, full] : {std::pair<std::uint8_t, bool>{1, true}, {0, false}, {2, false}}) {
        smc.setKey("MSDI", DataTypes::Flag, {byte});
        EXPECT_EQ(kit.isOpticalDiskDriveFull(), full) << int(byte);
    }
    // The top bit is set, so the clock value must stay unsigned: 0x80015180 is 2147570048 and
    // would turn negative in a signed 32-bit integer.
    smc.setKey("CLKT", DataTypes::UInt32, {0x80, 0x01, 0x51, 0x80});
    EXPECT_EQ(kit.getSMCClockTimeInSeconds().timeSeconds, 0x80015180u);
}

TEST_F(SensorCatalogueTest, UnknownSensorsAreUncataloguedSp78KeysStartingWithT)
{
    struct Key {
        const char *name;
        DataType type;
    };
    // Each rejected key fails one condition: TC0F and Th0H are in the catalogue, TZ0P has another
    // type, tC0P starts with a small t, and TX0P has the SP78 type code but a size of 4. That
    // leaves TC1C and Ts9P, in the order they were stored.
    for (const Key &k :
         {Key{"TC1C", DataTypes::SP78}, Key{"TC0F", DataTypes::SP78}, Key{"TZ0P", DataTypes::FPE2},
          Key{"tC0P", DataTypes::SP78}, Key{"TX0P", {DataTypes::SP78.type, 4}}, Key{"FNum", DataTypes::UInt8},
          Key{"Ts9P", DataTypes::SP78}, Key{"Th0H", DataTypes::SP78}})
        smc.setKey(k.name, k.type, {0x30, 0});
    const std::vector<TemperatureSensor> expected = {{"Unknown - TC1C", code("TC1C")},
                                                     {"Unknown - Ts9P", code("Ts9P")}};
    EXPECT_EQ(kit.allUnknownTemperatureSensors(), expected);
}

TEST_F(SensorCatalogueTest, KnownSensorsAreTheCatalogueKeysTheSmcHas)
{
    SimulatedMac::fillIntelSmc(smc);
    auto known = kit.allKnownTemperatureSensors();
    std::vector<std::string> names;
    for (const auto &sensor : known)
        names.push_back(sensor.name);
    // Sorted so that the check does not depend on the order in which the catalogue is walked.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AMBIENT_AIR_0", "CPU_0_DIE", "CPU_0_DIODE", "CPU_0_PROXIMITY",
                                               "GPU_0_DIODE", "HEATSINK_0"}));

    // A missing key just leaves its sensor out, but a different error on a key that exists ends
    // the search and is passed on.
    smc.setKeyResult("TA0P", 1);
    EXPECT_EQ(errorOf([&] { kit.allKnownTemperatureSensors(); }), SMCError::Kind::unknown);
}

} // namespace
