/*
 * Checks a simulated cooling unit on its own, with no radio and no real clock. Each test hands the
 * unit raw command bytes through receive(), moves its time with advance(), and collects what it
 * notified with takeFrames(). Taking the frames also empties them, so a test drains the unit
 * before the step it wants to observe. Nothing is notified until startSession() has run, which is
 * why most tests begin with connectedUnit(). Expected bytes are written out as hex text and
 * compared with the frames, or with the parameters, mode and thermal state the unit exposes.
 */
#include "sim/CoolingUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Spaces are dropped first, so a literal may be grouped freely: "0105 01" becomes the bytes 01,
// 05, 01. Empty text gives an empty command, and a lone last digit is ignored because the loop
// needs a full pair. A pair such as "zz" makes std::stoi throw.
Bytes hex(const std::string &text)
{
    Bytes out;
    std::string digits;
    for (char ch : text) {
        if (ch != ' ')
            digits += ch;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Only bytes 3, 4, 7 and 12 vary; the rest is the fixed frame of the 20-byte command.
// autoCommand(3, 90, 40, 40) gives 84 00 02 03 5a 02 00 28 00 00 02 00 28 00 00 04 00 1e 00 00.
// Each argument is narrowed to one byte, so values must stay within 0 to 255.
Bytes autoCommand(int type, int target, int pump, int fan)
{
    Bytes c(20, 0);
    c[0] = 0x84;
    c[2] = 0x02;
    c[3] = static_cast<std::uint8_t>(type);
    c[4] = static_cast<std::uint8_t>(target);
    c[5] = 0x02;
    c[7] = static_cast<std::uint8_t>(pump);
    c[10] = 0x02;
    c[12] = static_cast<std::uint8_t>(fan);
    c[15] = 0x04;
    c[17] = 0x1e;
    return c;
}

// The last frame of the given kind among those notified, or empty.
Bytes lastOfKind(const std::vector<CoolingUnit::Frame> &frames, std::uint8_t kind)
{
    // Walking from the back makes the first match the newest frame. Callers must check the result
    // for emptiness before indexing it.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        // The emptiness test has to come first, since reading byte 0 of an empty frame is
        // undefined.
        if (!it->empty() && (*it)[0] == kind)
            return *it;
    }
    return {};
}

// The frames that the session start produces are thrown away here, so a test sees only what its
// own commands and time steps cause. Units built from equal settings start out alike, which the
// twin and replay tests depend on.
CoolingUnit connectedUnit(const CoolingUnit::Settings &settings)
{
    CoolingUnit unit(settings);
    unit.startSession();
    unit.takeFrames();
    return unit;
}

// Needs a frame of at least 7 bytes. Bytes 0, 1, 2, 3 in f[3] to f[6] give (65535 + 510 + 3) /
// 1000 = 66.048 W. Compared with base-256 weights the sum is lower by f[3] + f[4] + f[5]
// thousandths, which is why the callers compare with a tolerance and not for equality.
double decodedPower(const Bytes &f)
{
    return (f[3] * 16777215.0 + f[4] * 65535.0 + f[5] * 255.0 + f[6]) / 1000.0;
}
} // namespace

TEST(CoolingUnitTest, SessionStartsWithDeviceInformationThenStatusEverySecond)
{
    auto settings = CoolingUnit::standardNewProtocol();
    // These two settings must come back as the last two bytes, 2 and 9, of the 0xc2 frame below.
    settings.firmware2Major = 2;
    settings.firmware2Minor = 9;
    CoolingUnit unit(settings);
    unit.advance(5000);
    EXPECT_TRUE(unit.takeFrames().empty()) << "nothing is notified before the central subscribes";

    unit.startSession();
    auto frames = unit.takeFrames();
    // The session start alone yields one frame each of 0xc2, 0xc0 and 0x49, in this order and
    // without any time passing.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], (Bytes{0xc2, 0x5a, 0x53, 0, 0, 0, 3, 7, 5, 2, 9}));
    EXPECT_EQ(frames[1][0], 0xc0);
    EXPECT_EQ(frames[1][2], 3) << "hardware version";
    EXPECT_EQ(frames[2][0], 0x49);
    EXPECT_EQ(frames[2][2], 0x11);

    // 999 ms and then 1 ms pin the boundary: the next round falls due at exactly 1000 ms after the
    // session start. The 5000 ms spent before the session do not count towards it.
    unit.advance(999);
    EXPECT_TRUE(unit.takeFrames().empty());
    unit.advance(1);
    frames = unit.takeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][0], 0xc0);
    EXPECT_EQ(frames[1][0], 0x49);

    // Three seconds make three rounds of a single 0x49 frame each; a 0xc0 frame among them would
    // break both the count and the loop.
    auto old = connectedUnit(CoolingUnit::standardOldProtocol());
    old.advance(3000);
    frames = old.takeFrames();
    ASSERT_EQ(frames.size(), 3u) << "an old-protocol unit sends only the legacy report";
    for (const auto &f : frames)
        EXPECT_EQ(f[0], 0x49);
}

TEST(CoolingUnitTest, AnswersEachRead)
{
    auto unit = connectedUnit(CoolingUnit::standardNewProtocol());

    ASSERT_TRUE(unit.receive(hex("4e000101")).accepted);
    // No time has passed since the command, so no status round can mix with the answer and exactly
    // one frame is expected.
    auto frames = unit.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 7u);
    EXPECT_EQ(frames[0][0], 0x4e);
    EXPECT_NEAR(decodedPower(frames[0]), unit.thermal().powerWatts(), 0.26);

    // Factory sets: document 0/42/42, entertainment 3/50/50, expert 7/70/70, power kinds.
    const std::vector<std::pair<std::string, Bytes>> reads = {
        {"810000", hex("810000010002002a000002002a00000000000000")},
        {"820000", hex("8200000103020032000002003200000000000000")},
        {"830000", hex("8300000107020046000002004600000000000000")},
    };
    // Each three-byte read is answered at once by one 20-byte frame that begins with the same
    // command byte.
    for (const auto &[command, expected] : reads) {
        ASSERT_TRUE(unit.receive(hex(command)).accepted) << command;
        frames = unit.takeFrames();
        ASSERT_EQ(frames.size(), 1u) << command;
        EXPECT_EQ(frames[0], expected) << command;
    }

    // After the power read, every round carries a power report as well.
    unit.advance(1000);
    frames = unit.takeFrames();
    ASSERT_FALSE(lastOfKind(frames, 0x4e).empty());
}

TEST(CoolingUnitTest, AdoptsAnAlgorithmWriteAndReadsItBack)
{
    auto unit = connectedUnit(CoolingUnit::standardNewProtocol());
    // The 17 bytes follow a 3-byte head, making a 20-byte write. They read as 01 and 05 for the
    // control type and cooling value, then 01 50 1e 012c for water kind 1, maximum 80, minimum 30
    // and value 300, then 02 003c for fan kind 2 and value 60. Two-byte values have the high byte
    // first.
    const Bytes block = hex("0105 01501e012c 02003c0000 0000000000");
    Bytes write = hex("820003");
    write.insert(write.end(), block.begin(), block.end());
    ASSERT_EQ(write.size(), 20u);
    ASSERT_TRUE(unit.receive(write).accepted);

    // Index 1 is the set that command 0x82 writes.
    const auto &p = unit.parameters(1);
    EXPECT_EQ(p.controlType, 1);
    EXPECT_EQ(p.coolingValue, 5);
    EXPECT_EQ(p.waterKind, 1);
    EXPECT_EQ(p.waterMax, 80);
    EXPECT_EQ(p.waterMin, 30);
    EXPECT_EQ(p.waterValue, 300);
    EXPECT_EQ(p.fanKind, 2);
    EXPECT_EQ(p.fanValue, 60);

    unit.takeFrames();
    ASSERT_TRUE(unit.receive(hex("820000")).accepted);
    const auto frames = unit.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    // The first three bytes are the head of the answer; what follows must be the written block,
    // byte for byte.
    EXPECT_EQ(Bytes(frames[0].begin() + 3, frames[0].end()), block);
}

// One run of the mode test: the commands are sent in order and the mode is read from the next
// report. The two generations number the modes differently, so the same command needs two
// expectations: kAuto gives 4 on a new-protocol unit and 3 on an old one, and standby gives 8 and
// 4.
struct ModeCase {
    const char *name;
    bool newProtocol;
    std::vector<std::string> commands;
    int expectedMode; // as the next status report carries it
};

class ModeSwitchTest : public testing::TestWithParam<ModeCase>
{
};

TEST_P(ModeSwitchTest, NextStatusReportCarriesTheMode)
{
    const auto &c = GetParam();
    auto unit = connectedUnit(c.newProtocol ? CoolingUnit::standardNewProtocol()
                                            : CoolingUnit::standardOldProtocol());
    for (const auto &command : c.commands)
        ASSERT_TRUE(unit.receive(hex(command)).accepted) << command;
    // One full second brings exactly one status round, which is the first to carry the new mode.
    unit.advance(1000);
    const auto frames = unit.takeFrames();
    // A new-protocol unit states its mode twice, in byte 3 of the 0xc0 report and in byte 13 of
    // the 0x49 report, and both must agree. An old-protocol unit has only the second.
    if (c.newProtocol) {
        const auto status = lastOfKind(frames, 0xc0);
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status[3], c.expectedMode);
    }
    const auto legacy = lastOfKind(frames, 0x49);
    ASSERT_FALSE(legacy.empty());
    EXPECT_EQ(legacy[13], c.expectedMode);
}

// The same bytes as autoCommand(3, 5, 40, 50), kept as text so that both generations can be given
// it in the table.
const std::string kAuto = "8400020305020028000002003200000400"
                          "1e0000";

// Two cases send a pair of commands so that the result is a real change: the factory reset and the
// old document command each start from the expert mode set just before. Without that first command
// a unit that ignored the second one could still pass.
INSTANTIATE_TEST_SUITE_P(
    Generations, ModeSwitchTest,
    testing::Values(ModeCase{"NewDiffEntertainment",
                             true,
                             {"82000201030200"
                              "2a000002640000040030"},
                             2},
                    ModeCase{"NewDiffExpert",
                             true,
                             {"83000201070200"
                              "2a000002640000040030"},
                             3},
                    ModeCase{
                        "NewAlgorithmWriteExpert", true, {"8300030107020046000002004600000000000000"}, 3},
                    ModeCase{"NewAutomatic", true, {kAuto}, 4}, ModeCase{"NewStandby", true, {"60000188"}, 8},
                    ModeCase{"NewFactoryResetReturnsToDocument",
                             true,
                             {"83000201070200"
                              "2a000002640000040030",
                              "a20001"},
                             1},
                    ModeCase{"OldLegacyDocument",
                             false,
                             {"42001032060007643237010264045006"
                              "00",
                              "400010500a0000643237"
                              "01025a04500600"},
                             0},
                    ModeCase{"OldLegacyEntertainment", false, {"4100105006000364323701026404500600"}, 1},
                    ModeCase{"OldLegacyExpert", false, {"4200103206000764323701026404500600"}, 2},
                    ModeCase{"OldAutomatic", false, {kAuto}, 3},
                    ModeCase{"OldStandby", false, {"60000188"}, 4}),
    [](const testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

// Command 0x41 carries 09 in byte 6, and byte 4 of the legacy report must take that value. Bytes 3
// and 5 must hold 0 and 7, the differences that the 0x40 and 0x42 commands carry in the mode
// cases, so the write has not spilled into its neighbours.
TEST(CoolingUnitTest, LegacyModeCommandSetsThatModesDifference)
{
    auto unit = connectedUnit(CoolingUnit::standardOldProtocol());
    ASSERT_TRUE(unit.receive(hex("4100105006000964323701026404500600")).accepted);
    unit.advance(1000);
    const auto legacy = lastOfKind(unit.takeFrames(), 0x49);
    ASSERT_FALSE(legacy.empty());
    EXPECT_EQ(legacy[3], 0);
    EXPECT_EQ(legacy[4], 9);
    EXPECT_EQ(legacy[5], 7);
}

TEST(CoolingUnitTest, AutomaticCommandsKeepTheUnitInAutomaticMode)
{
    auto unit = connectedUnit(CoolingUnit::standardNewProtocol());
    // The controller resends every 1500 ms with targets that follow the CPU temperature.
    int reports = 0;
    // 2400 ticks of 1500 ms are 3,600,000 ms, so each tick contains one or two of the one-second
    // rounds.
    for (int tick = 0; tick < 2400; ++tick) { // one hour
        // The type cycles through 1, 2, 3 and the target through 5 to 24, while pump and fan stay
        // at 42 and 45. That constancy lets the checks below use fixed numbers.
        ASSERT_TRUE(unit.receive(autoCommand(1 + tick % 3, 5 + tick % 20, 42, 45)).accepted);
        unit.advance(1500);
        for (const auto &f : unit.takeFrames()) {
            if (f[0] == 0xc0) {
                ++reports;
                ASSERT_EQ(f[3], 4) << "tick " << tick;
                // Tick 20 begins after 30 seconds. Before that the reported pump and fan may still
                // differ from the command.
                if (tick >= 20) { // pump and fan have spun up
                    ASSERT_EQ(f[13], 42);
                    ASSERT_EQ(f[14], 45);
                }
            }
        }
    }
    // One hour holds 3600 rounds; the bound leaves room for one less.
    EXPECT_GE(reports, 3599);
    EXPECT_EQ(unit.automaticParameters().fanValue, 45);
}

// Which number cools more depends on the control type: a temperature difference of 8 cools more
// than 1, a temperature of 18 more than 27, and a power of 90 more than 10. Naming the two targets
// by effect keeps the assertions the same for all three.
struct CoolingCase {
    const char *name;
    int type;
    int lessCooling; // target asking for less cooling
    int moreCooling;
};

class MoreCoolingTest : public testing::TestWithParam<CoolingCase>
{
};

TEST_P(MoreCoolingTest, LowersThePlateTemperatures)
{
    const auto &c = GetParam();
    // Each target gets a fresh unit with the same settings and the same pump and fan, so only the
    // target can explain a difference. After 30 simulated minutes the newest 0xc0 report stands
    // for the settled state.
    auto settle = [&](int target) {
        auto unit = connectedUnit(CoolingUnit::standardNewProtocol());
        unit.receive(autoCommand(c.type, target, 60, 60));
        unit.advance(30 * 60 * 1000);
        return lastOfKind(unit.takeFrames(), 0xc0);
    };
    const auto less = settle(c.lessCooling);
    const auto more = settle(c.moreCooling);
    ASSERT_FALSE(less.empty());
    ASSERT_FALSE(more.empty());
    // Each plate must be more than 3 units colder, so a small wobble cannot pass as cooling. The
    // sum is computed as int and cannot wrap at 255. The water only has to be no warmer.
    EXPECT_LT(more[4] + 3, less[4]) << "left plate";
    EXPECT_LT(more[5] + 3, less[5]) << "right plate";
    EXPECT_LE(more[9], less[9]) << "water";
}

INSTANTIATE_TEST_SUITE_P(ControlTypes, MoreCoolingTest,
                         testing::Values(CoolingCase{"TemperatureDifference", 1, 1, 8},
                                         CoolingCase{"Temperature", 2, 27, 18},
                                         CoolingCase{"Power", 3, 10, 90}),
                         [](const testing::TestParamInfo<CoolingCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and each must be unique within the suite.
                             return std::string(info.param.name);
                         });

TEST(CoolingUnitTest, PowerFollowsTheDriveWithALag)
{
    auto unit = connectedUnit(CoolingUnit::standardNewProtocol());
    unit.receive(autoCommand(3, 10, 40, 40));
    // One minute lets the power settle at the low target. The sample taken one second after the
    // change must then lie between the two settled values, which shows that the drive neither
    // jumps nor stands still.
    unit.advance(60'000);
    const double low = unit.thermal().powerWatts();
    unit.receive(autoCommand(3, 90, 40, 40));
    unit.advance(1000);
    const double rising = unit.thermal().powerWatts();
    unit.advance(60'000);
    const double high = unit.thermal().powerWatts();
    EXPECT_LT(low, rising);
    EXPECT_LT(rising, high - 10.0);

    unit.receive(hex("4e000101"));
    const auto frames = unit.takeFrames();
    // The status rounds of the two minutes are still waiting in the list, so the answer is picked
    // by its kind. No time passes between reading the power and asking for it, so both show the
    // same state.
    const auto power = lastOfKind(frames, 0x4e);
    ASSERT_FALSE(power.empty());
    EXPECT_NEAR(decodedPower(power), high, 0.26);
}

TEST(CoolingUnitTest, SameSeedReplaysTheSameHour)
{
    // Steps grow from 700 ms in minute 0 to 759 ms in minute 59, and the last step is cut to what
    // remains, so every minute adds exactly 60,000 ms. Minute 0 takes 85 steps of 700 ms and one
    // of 500 ms.
    auto run = [](std::uint64_t seed) {
        auto unit = connectedUnit(CoolingUnit::standardNewProtocol(seed));
        unit.receive(hex("4e000101"));
        std::vector<CoolingUnit::Frame> all;
        for (int minute = 0; minute < 60; ++minute) {
            unit.receive(autoCommand(1, minute % 12, 50, 50));
            // Slice time differently on every minute: the outcome must not depend on it.
            for (int ms = 0; ms < 60'000; ms += 700 + minute)
                unit.advance(std::min(700 + minute, 60'000 - ms));
            for (auto &f : unit.takeFrames())
                all.push_back(std::move(f));
        }
        return all;
    };
    const auto first = run(11);
    // The power read adds a third frame to each round, so 3600 rounds give 10,800 frames; one
    // round may be missing.
    EXPECT_GE(first.size(), 3 * 3600u - 3);
    EXPECT_EQ(first, run(11));
    // Without this check a unit that ignored its seed would pass the comparison above.
    EXPECT_NE(first, run(12));
}

TEST(CoolingUnitTest, RejectsMalformedCommandsWithoutChangingState)
{
    auto unit = connectedUnit(CoolingUnit::standardNewProtocol());
    // Most entries are close to a valid command: 60000189 and a20002 differ from the accepted
    // forms in the last digit, 42001032 is cut short, and the 20-byte one has control type 9 where
    // 1 to 3 are used elsewhere. The empty text becomes an empty command, so the length must be
    // checked before the first byte is read.
    const std::vector<std::string> bad = {"",
                                          "81",
                                          "4e000102",
                                          "810001",
                                          "8100030100",
                                          "840000",
                                          "8400020905020028000002003200000400"
                                          "1e0000",
                                          "4300103206000764323701026404500600",
                                          "42001032",
                                          "60000189",
                                          "a20002",
                                          "ff00000000"};
    for (const auto &command : bad) {
        const auto outcome = unit.receive(hex(command));
        EXPECT_FALSE(outcome.accepted) << command;
        EXPECT_FALSE(outcome.reason.empty()) << command;
    }
    // A unit starts in document mode, so any command that slipped through and switched it would
    // show here.
    EXPECT_EQ(unit.mode(), CoolingUnit::Mode::Document);
    EXPECT_TRUE(unit.takeFrames().empty());
}

enum class FaultKind { Silent, Garbled, Short };

class UnitFaultTest : public testing::TestWithParam<FaultKind>
{
};

TEST_P(UnitFaultTest, FaultDoesWhatItSays)
{
    // Twins with one seed: the faulty one must differ from its healthy twin only by the fault.
    auto clean = connectedUnit(CoolingUnit::standardNewProtocol());
    auto faulty = connectedUnit(CoolingUnit::standardNewProtocol());
    UnitFaults faults;
    faults.silent = GetParam() == FaultKind::Silent;
    faults.garbledFrames = GetParam() == FaultKind::Garbled;
    faults.shortFrames = GetParam() == FaultKind::Short;
    faulty.setFaults(faults);

    // Both twins must get identical calls, or their frames could not be compared by index. Twenty
    // seconds with power reports on give 20 rounds of three frames, hence at least 60.
    for (auto *unit : {&clean, &faulty}) {
        unit->receive(hex("4e000101"));
        unit->receive(hex("810000"));
        unit->advance(20'000);
    }
    const auto expected = clean.takeFrames();
    const auto got = faulty.takeFrames();
    ASSERT_GE(expected.size(), 60u);

    switch (GetParam()) {
    case FaultKind::Silent:
        EXPECT_TRUE(got.empty());
        break;
    case FaultKind::Garbled:
        // Garbling keeps the number and length of the frames but must change every byte, the
        // leading kind byte included.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), expected[i].size());
            for (std::size_t b = 0; b < got[i].size(); ++b)
                EXPECT_NE(got[i][b], expected[i][b]) << "frame " << i << " byte " << b;
        }
        break;
    case FaultKind::Short:
        // A shortened frame keeps between one byte and half of its length, rounded down, and is a
        // plain prefix of the healthy one: a 15-byte frame leaves at most 7 bytes.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_GE(got[i].size(), 1u);
            EXPECT_LE(got[i].size(), expected[i].size() / 2);
            EXPECT_TRUE(std::equal(got[i].begin(), got[i].end(), expected[i].begin()));
        }
        break;
    }

    // Commands still act while the unit misbehaves, and clearing the fault restores clean frames.
    ASSERT_TRUE(faulty
                    .receive(hex("83000201070200"
                                 "2a000002640000040030"))
                    .accepted);
    EXPECT_EQ(faulty.mode(), CoolingUnit::Mode::Expert);
    // An empty UnitFaults switches all three faults off. The expert mode set during the fault must
    // then appear as 3 in a full 15-byte report.
    faulty.setFaults({});
    faulty.advance(1000);
    const auto after = lastOfKind(faulty.takeFrames(), 0xc0);
    ASSERT_EQ(after.size(), 15u);
    EXPECT_EQ(after[3], 3);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnitFaultTest,
                         testing::Values(FaultKind::Silent, FaultKind::Garbled, FaultKind::Short),
                         [](const testing::TestParamInfo<FaultKind> &info) {
                             switch (info.param) {
                             case FaultKind::Silent:
                                 return std::string("Silent");
                             case FaultKind::Garbled:
                                 return std::string("Garbled");
                             case FaultKind::Short:
                                 return std::string("Short");
                             }
                             // Reached only by a value outside the three cases; it gives the
                             // lambda a result on every path.
                             return std::string();
                         });
