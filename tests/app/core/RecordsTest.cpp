/*
 * Checks how settings and readings become text and, where there is a way back, how they are read
 * again: the parameter block of an Algorithm, numbers and mode names, and the JSON records of a
 * fan and a user. Many checks run on tables whose rows pair an input with the exact text expected.
 * The block tests go full circle, from fields to hex, from hex to byte values and back to fields.
 * Global and the translator are shared by the whole process, so tests that change them put them
 * back before they end.
 */
#include <gtest/gtest.h>

#include "app/unit/Algorithm.h"
#include "app/core/StatusRecord.h"
#include "app/unit/Fan.h"
#include "app/core/Global.h"
#include "app/core/Translation.h"
#include "app/core/User.h"
#include "app/core/Util.h"

#include <string>
#include <vector>

namespace
{

struct HexCase {
    const char *name;
    Algorithm algorithm;
    const char *hex;
};

// Ten plain numbers in a fixed order: control type and cooling value, then kind, maximum, minimum
// and value for the pump, and the same four for the fan. Two swapped arguments still compile, so
// check the order when adding a row.
Algorithm make(int controlType, int coolingValue, int waterKind, int waterMax, int waterMin, int waterValue,
               int fanKind, int fanMax, int fanMin, int fanValue)
{
    Algorithm a;
    a.controlType = controlType;
    a.coolingValue = coolingValue;
    a.waterKind = waterKind;
    a.waterMax = waterMax;
    a.waterMin = waterMin;
    a.waterValue = waterValue;
    a.fanKind = fanKind;
    a.fanMax = fanMax;
    a.fanMin = fanMin;
    a.fanValue = fanValue;
    return a;
}

// The block is 17 bytes: control type, cooling value, five bytes for the pump, five for the fan,
// then zeros. In LinearPumpPowerFan the pump reads 01 50 1e 012c: kind 1, maximum 80, minimum 30
// and value 300, high byte first. Its fan reads 02 00 3c: kind 2, with 60 in the second value
// byte. In the last row 300 is 0x12c and leaves 2c, -2 leaves fe, and 65536 leaves 0000.
const HexCase kHexCases[] = {
    {"Defaults", Algorithm{}, "0100020000000002000000000000000000"},
    {"LinearPumpPowerFan", make(1, 5, 1, 80, 30, 300, 2, 0, 0, 60), "010501501e012c02003c00000000000000"},
    {"FittedKindsCarryHighAndLowByte", make(2, 25, 3, 9, 9, 0x1234, 4, 9, 9, 0x0102),
     "0219031234000004010200000000000000"},
    // Max/min belong to the linear kind only; the power kind places its value alone.
    {"PowerKindIgnoresLimits", make(3, 60, 2, 90, 10, 55, 2, 90, 10, 70),
     "033c020037000002004600000000000000"},
    {"UnknownKindWritesOnlyTheKind", make(1, 0, 7, 80, 30, 300, 0, 80, 30, 300),
     "0100070000000000000000000000000000"},
    {"ValuesAreCutToTheirLowByte", make(300, -1, 1, 256, -2, -1, 1, 511, 0, 65536),
     "2cff0100feffff01ff0000000000000000"},
};

class AlgorithmHex : public ::testing::TestWithParam<HexCase>
{
};

TEST_P(AlgorithmHex, EncodesTheParameterBlock)
{
    EXPECT_EQ(GetParam().algorithm.toHex(), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlgorithmHex, ::testing::ValuesIn(kHexCases),
                         [](const auto &info) { return std::string(info.param.name); });

std::vector<int> blockOf(const std::string &hex)
{
    std::vector<int> block;
    // Two digits make one value, so 2cff gives 44 and 255. An odd digit at the end is dropped. The
    // text must be hex, as std::stoi throws when it finds no number.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        block.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return block;
}

// With all ten fields in one string, a single comparison covers two algorithms, and a failure
// prints both in full.
std::string fieldsOf(const Algorithm &a)
{
    return std::to_string(a.controlType) + " " + std::to_string(a.coolingValue) + " | water " +
           std::to_string(a.waterKind) + " " + std::to_string(a.waterMax) + " " + std::to_string(a.waterMin) + " " +
           std::to_string(a.waterValue) + " | fan " + std::to_string(a.fanKind) + " " + std::to_string(a.fanMax) +
           " " + std::to_string(a.fanMin) + " " + std::to_string(a.fanValue);
}

// Every pump kind with every fan kind and control type: what the block carries for a kind reads back as it
// was (linear: max, min, 16-bit value; power: a byte; the fitted kinds: a 16-bit value).
TEST(AlgorithmBlock, EveryKindReadsBackWhatItWrote)
{
    // Fills in only what the kind carries and leaves the limits at 0 otherwise, since limits set
    // for another kind would not come back. The seed keeps pump and fan apart: a linear pump, seed
    // 1, gets 89, 11 and 0x022a, and a linear fan, seed 2, gets 88, 12 and 0x032a. High and low
    // byte differ, so swapping them would show. The power kind gets 41 or 42, which fits its
    // single byte.
    const auto carried = [](int kind, int &max, int &min, int &value, int seed) {
        max = kind == 1 ? 90 - seed : 0;
        min = kind == 1 ? 10 + seed : 0;
        value = kind == 2 ? 40 + seed : 0x0100 * (kind + seed) + 0x2a;
    };
    // Three control types, four pump kinds and four fan kinds make 48 blocks.
    for (int controlType = 1; controlType <= 3; ++controlType)
        for (int waterKind = 1; waterKind <= 4; ++waterKind)
            for (int fanKind = 1; fanKind <= 4; ++fanKind) {
                Algorithm written;
                written.controlType = controlType;
                written.coolingValue = 20 + controlType;
                written.waterKind = waterKind;
                carried(waterKind, written.waterMax, written.waterMin, written.waterValue, 1);
                written.fanKind = fanKind;
                carried(fanKind, written.fanMax, written.fanMin, written.fanValue, 2);
                const std::vector<int> block = blockOf(written.toHex());
                ASSERT_EQ(block.size(), Algorithm::kBlockSize);
                const auto read = Algorithm::fromBlock(block);
                ASSERT_TRUE(read) << written.toHex();
                EXPECT_EQ(fieldsOf(*read), fieldsOf(written)) << written.toHex();
                // Encoding the result again also covers the bytes that no field shows, such as the
                // zeros at the end.
                EXPECT_EQ(read->toHex(), written.toHex());
            }
}

TEST(AlgorithmBlock, RefusesShortOrNonByteBlocksAndReadsAnUnknownKindAsTheDefault)
{
    // One value short, and each value is a valid byte, so only the length can be the reason for
    // the refusal.
    EXPECT_FALSE(Algorithm::fromBlock(std::vector<int>(Algorithm::kValueBytes - 1, 1)));
    std::vector<int> block = blockOf(Algorithm{}.toHex());
    // 256 and -1 lie just outside a byte on either side. The block holds ints, so such values can
    // get this far and have to be refused, not cut down.
    block[4] = 256;
    EXPECT_FALSE(Algorithm::fromBlock(block));
    block[4] = -1;
    EXPECT_FALSE(Algorithm::fromBlock(block));

    // Only the first twelve values carry anything: a frame may end there.
    block = blockOf(make(2, 9, 3, 0, 0, 0x0305, 7, 0, 0, 0).toHex());
    block.resize(Algorithm::kValueBytes);
    const auto read = Algorithm::fromBlock(block);
    ASSERT_TRUE(read);
    // Fan kind 7 is unknown and was written without a value. It comes back as kind 2 with zeros,
    // as in a fresh Algorithm, while the pump's 0x0305 survives the shortened block.
    EXPECT_EQ(fieldsOf(*read), fieldsOf(make(2, 9, 3, 0, 0, 0x0305, 2, 0, 0, 0)));
}

TEST(UtilText, IntToHexPadsToTwoLowercaseDigits)
{
    // Two digits are a minimum and not a limit: 300 stays 12c and is not cut to a byte as in the
    // parameter block. A negative number is a sign and its magnitude, so -26 gives -1a, and -5
    // gets no extra zero.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "00"}, {10, "0a"}, {12, "0c"}, {15, "0f"}, {255, "ff"}, {300, "12c"}, {-5, "-5"}, {-26, "-1a"}};
    for (const auto &[n, text] : cases)
        EXPECT_EQ(Util::intToHex(n), text) << n;
}

TEST(UtilText, DoubleTextIsTheShortestRoundTripWithoutExponent)
{
    // The sums are calculated in double on purpose, so their rounding shows: 0.1 * 3 needs all the
    // digits of 0.30000000000000004, while 7 + 0.1 * 5 comes out as 7.5. A whole number keeps its
    // .0.
    const std::pair<double, const char *> cases[] = {
        {7 + 0.1 * 5, "7.5"},
        {1 + 0.1 * 3, "1.3"},
        {0 + 0.1 * 3, "0.30000000000000004"},
        {7 + 0.1 * 0, "7.0"},
        {99.865, "99.865"},
        {0.0, "0.0"},
        {-3.0, "-3.0"},
        {-0.5, "-0.5"},
        // Where a shortest-form writer switches to an exponent.
        {1e5, "100000.0"},
        {123456.75, "123456.75"},
        {1e-4, "0.0001"},
        {-2.5e-5, "-0.000025"},
        {1e16, "10000000000000000.0"},
        {65535.0 * 65535.0, "4294836225.0"},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(Util::doubleToText(value), text) << text;
        // Exact equality is meant here: the shortest text must still lead back to the very same
        // double.
        EXPECT_EQ(std::stod(Util::doubleToText(value)), value) << text;
    }
    // The extremes still read back, and never with an exponent.
    for (double value : {1.7976931348623157e308, 4.9e-324, -2.2250738585072014e-308}) {
        const std::string text = Util::doubleToText(value);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text.substr(0, 40);
        // strtod is used because std::stod throws when the library reports a range error, which it
        // may do for a number as small as 4.9e-324. The messages show 40 characters since these
        // texts run to hundreds of digits.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text.substr(0, 40);
    }
}

struct ModeNameCase {
    const char *name;
    int mode;
    int version;
    int lastMode;
    const char *expected;
};

// The same number means different things by version: automatic is 3 for version 0, but 4 for
// version 5. An unknown mode also has two names, one for version 0 and another for the newer
// versions. NoUnit shows that a mode of -1 wins over version 5 and a last mode of 2.
const ModeNameCase kModeNameCases[] = {
    {"NoUnit", -1, 5, 2, "设备未连接"},
    {"LegacyDocument", 0, 0, 0, "文档模式"},
    {"LegacyAutomatic", 3, 0, 3, "自动模式"},
    {"LegacyBeyondAutomatic", 4, 0, 4, "设备未连接"},
    {"NewAutomatic", 4, 5, 4, "自动模式"},
    {"NewUnconnected", 0, 1, 0, "未连接状态"},
    {"NewNight", 9, 3, 9, "夜间"},
    {"NewUnknown", 10, 3, 10, "未连接状态"},
    {"NewNegative", 0, 3, -2, "未连接状态"},
};

class ModeName : public ::testing::TestWithParam<ModeNameCase>
{
};

TEST_P(ModeName, FollowsTheProtocolGeneration)
{
    Fan fan;
    fan.mode = GetParam().mode;
    fan.version = GetParam().version;
    fan.lastMode = GetParam().lastMode;
    EXPECT_EQ(Util::getModeName(fan), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModeName, ::testing::ValuesIn(kModeNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UtilText, FirmwareVersionTextDependsOnHardwareVersion)
{
    Fan fan;
    fan.firmwareVersion1 = 7 + 0.1 * 5;
    fan.firmwareVersion2 = 0 + 0.1 * 3;
    // Versions 3 and 5 show firmwareVersion1, 6 and 7 show firmwareVersion2, and 0, 2 and 8 give a
    // fixed 1.0 whatever the two fields hold.
    const std::pair<int, const char *> cases[] = {{0, "1.0"},
                                                  {2, "1.0"},
                                                  {3, "7.5"},
                                                  {5, "7.5"},
                                                  {6, "0.30000000000000004"},
                                                  {7, "0.30000000000000004"},
                                                  {8, "1.0"}};
    for (const auto &[version, text] : cases) {
        fan.version = version;
        EXPECT_EQ(Util::getVersion(fan), text) << version;
    }
    // Version 4 also reads firmwareVersion1. When that is unset the text is empty and does not
    // fall back to 1.0.
    fan.version = 4;
    fan.firmwareVersion1.reset();
    EXPECT_EQ(Util::getVersion(fan), "");
}

TEST(UtilText, GlobalOverloadsReadGlobalsFan)
{
    // The fan in Global may still hold what an earlier test set, so the test starts from a fresh
    // one. After the second reset the mode is -1 again, which gives the name for no unit.
    Global::resetForTests();
    Global::instance().fan.mode = 2;
    Global::instance().fan.lastMode = 2;
    EXPECT_EQ(Util::getModeName(), "专家模式");
    Global::resetForTests();
    EXPECT_EQ(Util::getModeName(), "设备未连接");
}

TEST(FanRecord, StatusMenuMapHasFixedKeysAndTranslatedModeName)
{
    // The translator puts its key in angle brackets, so the record shows whether the mode name
    // went through translation.
    Translation::setTranslator([](const std::string &key) { return "<" + key + ">"; });
    Fan fan;
    fan.version = 3;
    fan.mode = 4;
    fan.lastMode = 4;
    fan.power = 99.865;
    fan.cpuTemp = 55.5;
    fan.firmwareVersion1 = 7.5;
    fan.waterPower = 40;
    const auto json = statusMenuRecord(fan);
    // The whole text is compared, so the order of the keys and their spelling, letftPanelTemp
    // included, are part of the record. The firmware version and water power set above must not
    // appear in it.
    EXPECT_EQ(json.dump(), R"({"version":3,"panelTemp":0,"mode":4,"docTemp":0,"movieTemp":0,"experTemp":0,)"
                           R"("envTemp":0,"hotTemp":0,"letftPanelTemp":0,"rightPanelTemp":0,"power":99.865,)"
                           R"("lastMode":4,"cpuTemp":55.5,"modeName":"<自动模式>"})");

    fan.mode.reset();
    fan.cpuTemp.reset();
    const auto withoutMode = statusMenuRecord(fan);
    // Unset values are handled in two ways: a number stays in the record as null, while modeName
    // is left out altogether, since there is no mode to name.
    EXPECT_FALSE(withoutMode.contains("modeName"));
    EXPECT_TRUE(withoutMode["mode"].is_null());
    EXPECT_TRUE(withoutMode["cpuTemp"].is_null());
    // The translator is shared by the process. Left in place, it would put brackets around the
    // plain mode name that the next test expects.
    Translation::setTranslator({});
}

TEST(Records, FreshRecordsHaveTheirDefaults)
{
    Fan fan;
    EXPECT_EQ(fan.mode, -1);
    EXPECT_EQ(fan.version, 0);
    EXPECT_EQ(fan.lastMode, 0);
    EXPECT_FALSE(fan.firmwareVersion1 || fan.firmwareVersion2);
    EXPECT_EQ(statusMenuRecord(fan)["modeName"], "设备未连接");

    Global::resetForTests();
    const auto &global = Global::instance();
    EXPECT_TRUE(global.blueConnectName.empty());
    EXPECT_FALSE(global.user);
    EXPECT_FALSE(global.softVersion || global.softBuildVersion);
    // Control type 1, pump and fan on power control (kind 2), everything else 0.
    for (const Algorithm *algorithm :
         {&global.docAlgorithm, &global.entertainmentAlgorithm, &global.expertAlgorithm})
        EXPECT_EQ(algorithm->toHex(), "0100020000000002000000000000000000");
    EXPECT_FALSE(global.config.docModeDifference);
    Global::resetForTests();
}

TEST(UserRecord, KeysInOrderAndWrongTypesRejected)
{
    auto user = User::fromJsonText(R"({"id":12,"user_name":"li","token":"t0k","control":1,"extra":true})");
    ASSERT_TRUE(user);
    // The result has a fixed set of keys in a fixed order: members missing from the input come
    // back as null, and the unknown member extra is dropped.
    EXPECT_EQ(user->toJson().dump(),
              R"({"id":12,"device_id":null,"type":null,"user_name":"li","phone":null,)"
              R"("email":null,"status":null,"create_time":null,"token":"t0k","control":1})");
    // Types are not converted: a number in quotes is no id, and true is no control value even
    // though 1 is. The last two are a list in place of an object and text that breaks off.
    for (const char *bad : {R"({"id":"12"})", R"({"token":5})", R"({"control":true})", "[]", "{"}) {
        std::string error;
        EXPECT_FALSE(User::fromJsonText(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
