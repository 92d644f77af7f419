/*
 * Feeds byte frames to the status decoder and checks what reaches the global state, the event bus
 * and the logs. Byte 0 names the kind of report, and each kind has a minimum length and its own
 * layout. The table tests turn the state into text and compare it before and after, so a field
 * changed by mistake shows up as well as a wrong value. Single tests cover what depends on several
 * frames or on order, such as version changes and the automatic mode. The last tests parse encoded
 * algorithm commands back into their settings.
 */
#include "app/protocol/StatusDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "app/unit/Algorithm.h"
#include "app/core/Util.h"
#include "app/protocol/Commands.h"
#include "app/protocol/ModeSwitcher.h"
#include "tests/app/protocol/ProtocolFixture.h"

namespace
{

// Real numbers in full precision, so a wrong multiplier or scale cannot hide behind rounding.
std::string describe(const std::optional<double> &v)
{
    if (!v) {
        return "unset";
    }
    std::ostringstream out;
    // With 17 significant digits, two different doubles never print alike, so equal text means
    // equal values.
    out << std::setprecision(17) << *v;
    return out.str();
}

// Everything the decoder may write, so "nothing changed" can be checked in one comparison.
std::string snapshot(const Global &g)
{
    // A new field written by the decoder has to be added here too; otherwise the tests that
    // compare snapshots cannot notice it changing. An unset mode prints as -1000 to keep it apart
    // from the modes used in these tests.
    const Fan &f = g.fan;
    std::ostringstream out;
    out << describe(f.firmwareVersion1) << ' ' << describe(f.firmwareVersion2) << ' ' << f.version << ' '
        << f.panelTemp << ' ' << (f.mode ? *f.mode : -1000) << ' ' << f.lastMode << ' ' << f.docTemp << ' '
        << f.movieTemp << ' ' << f.experTemp << ' ' << f.envTemp << ' ' << f.hotTemp << ' ' << f.waterPower
        << ' ' << f.fanPower << ' ' << f.letftPanelTemp << ' ' << f.rightPanelTemp << ' ' << describe(f.power)
        << ' ' << describe(f.cpuTemp) << " reported " << f.reported.plates << f.reported.ambientAndWater
        << f.reported.powers << ' ' << g.docAlgorithm.toHex() << ' '
        << g.entertainmentAlgorithm.toHex() << ' ' << g.expertAlgorithm.toHex();
    return out.str();
}

// Frame of `length` bytes, byte 0 = kind, all others 0x01 unless set.
std::vector<int> frame(int kind, std::size_t length,
                       std::initializer_list<std::pair<std::size_t, int>> bytes = {})
{
    std::vector<int> f(length, 0x01);
    // A zero-length frame has no byte 0 to hold the kind.
    if (length > 0) {
        f[0] = kind;
    }
    // Positions are not checked against the length, so each index must be below it. An override of
    // position 0 would replace the kind.
    for (const auto &[index, value] : bytes) {
        f[index] = value;
    }
    return f;
}

// Frames can be ignored for two reasons: too few bytes for their kind, which is counted and
// logged, or an unknown kind, condition or element value, which leaves the short-frame counter
// alone.
struct IgnoredCase {
    std::string name;
    std::vector<int> frame;
    bool countsAsShort;
};

class IgnoredFrame : public ProtocolFixture, public testing::WithParamInterface<IgnoredCase>
{
};

TEST_P(IgnoredFrame, changesNothing)
{
    const auto &c = GetParam();
    StatusDecoder decoder(global(), bus, link());
    // Taken after the decoder is built, so that only the effect of decode is compared.
    const std::string before = snapshot(global());

    decoder.decode(c.frame);

    EXPECT_EQ(snapshot(global()), before);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(consoleLines.empty());
    EXPECT_EQ(decoder.shortFrameCount(), c.countsAsShort ? 1u : 0u);
    // Log lines are checked only for short frames, since a frame may be refused for another reason
    // and still be logged, as one with an element that is not a byte is.
    if (c.countsAsShort) {
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find("short frame ignored"), std::string::npos) << logs[0];
        EXPECT_NE(logs[0].find("so far: 1"), std::string::npos) << logs[0];
    }
}

// The short cases sit one byte under the minimum: 17 of 18 for the legacy report, 6 of 7 for
// power, 14 of 15 for status and algorithm, 10 of 11 for device info. A legacy frame of two bytes
// ends before its condition byte at position 2 and counts as short, while a full one with
// condition 0x13 is passed over without counting. The last two have the full length but hold 256
// and -1, which are not bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, IgnoredFrame,
    testing::Values(IgnoredCase{"empty", {}, false}, IgnoredCase{"unknownKind", frame(0x50, 20), false},
                    IgnoredCase{"autoModeEcho", frame(0x84, 20), false},
                    IgnoredCase{"neighbourOfStatus", frame(0xc1, 20), false},
                    IgnoredCase{"legacyWithWrongCondition", frame(0x49, 18, {{2, 0x13}}), false},
                    IgnoredCase{"legacyWithoutConditionByte", frame(0x49, 2), true},
                    IgnoredCase{"legacyShort", frame(0x49, 17, {{2, 0x11}}), true},
                    IgnoredCase{"powerShort", frame(0x4e, 6), true},
                    IgnoredCase{"powerKindOnly", frame(0x4e, 1), true},
                    IgnoredCase{"statusShort", frame(0xc0, 14, {{2, 3}}), true},
                    IgnoredCase{"deviceInfoShort", frame(0xc2, 10), true},
                    IgnoredCase{"algorithmShort", frame(0x82, 14), true},
                    IgnoredCase{"elementAboveByte", frame(0xc0, 15, {{2, 3}, {7, 256}}), false},
                    IgnoredCase{"negativeElement", frame(0x4e, 7, {{6, -1}}), false}),
    [](const testing::TestParamInfo<IgnoredCase> &info) { return info.param.name; });

class StatusDecoderTest : public ProtocolFixture
{
};

TEST_F(StatusDecoderTest, shortFramesAreCountedAcrossFrames)
{
    StatusDecoder decoder(global(), bus, link());
    decoder.decode(frame(0xc0, 3));
    // A valid power report between the two short frames must neither reset nor raise the counter.
    // Its four value bytes are 0, 0, 0 and 5, which makes 5 / 1000 = 0.005.
    decoder.decode(frame(0x4e, 7, {{3, 0}, {4, 0}, {5, 0}, {6, 5}}));
    decoder.decode(frame(0xc2, 4));

    EXPECT_EQ(decoder.shortFrameCount(), 2u);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[1].find("kind 0xc2 needs 11 bytes, got 4 (short frames so far: 2)"), std::string::npos)
        << logs[1];
    EXPECT_DOUBLE_EQ(global().fan.power, 0.005);
}

TEST_F(StatusDecoderTest, wideIntegersAreCheckedBeforeNarrowing)
{
    StatusDecoder decoder(global(), bus, link());
    const std::string before = snapshot(global());
    // 2^32 + 0x4e would read as a power report if it were cut to 32 bits.
    const std::vector<std::int64_t> wide{(std::int64_t{1} << 32) + 0x4e, 0, 0, 0, 1, 0x86, 0xa0};

    // The low 32 bits of the first element are exactly 0x4e, so the range check has to see the
    // 64-bit value. A check made after conversion to int would accept the frame.
    decoder.decode(std::span<const std::int64_t>(wide));
    EXPECT_EQ(snapshot(global()), before);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("not a byte"), std::string::npos);

    const std::vector<std::int64_t> valid{0x4e, 0, 0, 0, 1, 0x86, 0xa0};
    decoder.decode(std::span<const std::int64_t>(valid));
    // The multipliers are 65535 and 255, not 65536 and 256: 1 * 65535 + 134 * 255 + 160 = 99865,
    // divided by 1000. Ordinary big-endian reading would give 100.0.
    EXPECT_DOUBLE_EQ(global().fan.power, 99.865);
}

struct DecodeCase {
    std::string name;
    // May be empty when the case starts from the default state. The test checks for that, because
    // calling an empty std::function throws; change is called unchecked and must be set.
    std::function<void(Global &)> prepare;
    std::vector<int> frame;
    std::function<void(Global &)> change; // applied to a copy of the state before: the expected state after
};

class DecodedFrame : public ProtocolFixture, public testing::WithParamInterface<DecodeCase>
{
};

// The expected text is built first, by applying prepare and change to the singleton and taking a
// snapshot. The frame is then decoded from a freshly prepared state, and the two texts must match.
TEST_P(DecodedFrame, changesExactlyItsFields)
{
    const auto &c = GetParam();
    // The expected state is the state before with the case's changes applied.
    if (c.prepare) {
        c.prepare(global());
    }
    c.change(global());
    const std::string expected = snapshot(global());
    // Returns to the starting state. Without this reset the expected changes would still be in
    // place, and a decoder that did nothing would pass.
    Global::resetForTests();
    if (c.prepare) {
        c.prepare(global());
    }
    StatusDecoder decoder(global(), bus, link());

    decoder.decode(c.frame);

    EXPECT_EQ(snapshot(global()), expected);
    EXPECT_EQ(decoder.shortFrameCount(), 0u);
    EXPECT_TRUE(commands.empty());
}

void firmware(Global &g, double v1)
{
    g.fan.firmwareVersion1 = v1;
}

// Legacy status report: 49 .. 11, bytes 3-5 mode temperatures, 10-11 plates, 13 mode, 14 panel, 16-17
// env/water.
const std::vector<int> legacyFrame{0x49, 0, 0x11, 21, 22, 23, 0, 0, 0, 0, 31, 32, 0, 2, 40, 0, 25, 28};

// Each change lists only the fields its frame may alter, and everything left out must keep its
// prepared or default value. That makes an omission in a list as much a check as an entry.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodedFrame,
    testing::Values(
        DecodeCase{"powerReportUsesTheUnitsMultipliers",
                   nullptr,
                   {0x4e, 0, 0, 0x00, 0x01, 0x86, 0xa0},
                   [](Global &g) { g.fan.power = 99.865; }},
        DecodeCase{
            "powerReportAllBytesSet",
            nullptr,
            {0x4e, 0, 0, 0xff, 0xff, 0xff, 0xff},
            [](Global &g) { g.fan.power = (255.0 * 16777215 + 255.0 * 65535 + 255.0 * 255 + 255) / 1000.0; }},
        DecodeCase{"deviceInfoWithLegacyConditionByte",
                   nullptr,
                   {0xc2, 1, 0x12, 3, 4, 5, 6, 7, 5, 1, 3},
                   [](Global &g) {
                       // Bytes 7 and 8 give 7.5, and bytes 9 and 10 give 1.3. They are written as
                       // sums because the snapshot compares 17 digits, where a difference in the
                       // last bit would count. Byte 2 holds 0x12, a legacy condition value, yet
                       // byte 0 alone must decide the kind.
                       g.fan.firmwareVersion1 = 7 + 0.1 * 5;
                       g.fan.firmwareVersion2 = 1 + 0.1 * 3;
                   }},
        DecodeCase{"legacyBeforeFirmwareKnown", nullptr, legacyFrame,
                   [](Global &g) {
                       // With no firmware version known yet, the ambient and water temperatures in
                       // bytes 16 and 17 are accepted, and on the old protocol byte 13 sets both
                       // the current and the recorded mode.
                       Fan &f = g.fan;
                       f.panelTemp = 40;
                       f.mode = 2;
                       f.lastMode = 2;
                       f.docTemp = 21;
                       f.movieTemp = 22;
                       f.experTemp = 23;
                       f.envTemp = 25;
                       f.hotTemp = 28;
                       f.letftPanelTemp = 31;
                       f.rightPanelTemp = 32;
                       f.reported.plates = true;
                       f.reported.ambientAndWater = true;
                   }},
        DecodeCase{"legacyOnNewProtocolKeepsModeAndFirmware75KeepsTemperatures",
                   [](Global &g) {
                       g.fan.version = 3;
                       firmware(g, 7.5);
                   },
                   legacyFrame,
                   [](Global &g) {
                       // Mode, lastMode, envTemp and hotTemp are missing here on purpose: version
                       // 3 stops the legacy report from setting the modes, and firmware 7.5 stops
                       // it from setting the two temperatures, which the status report then
                       // supplies.
                       Fan &f = g.fan;
                       f.panelTemp = 40;
                       f.docTemp = 21;
                       f.movieTemp = 22;
                       f.experTemp = 23;
                       f.letftPanelTemp = 31;
                       f.rightPanelTemp = 32;
                       f.reported.plates = true;
                   }},
        DecodeCase{"legacyConditionTwelveWithFirmwareBelow75", [](Global &g) { firmware(g, 7.4); },
                   [] {
                       // Works on a copy, since legacyFrame is constant and shared with other
                       // cases. Condition 0x12 must decode just like 0x11, and firmware 7.4 is
                       // still below the 7.5 limit, so the temperatures are taken.
                       auto f = legacyFrame;
                       f[2] = 0x12;
                       return f;
                   }(),
                   [](Global &g) {
                       Fan &f = g.fan;
                       f.panelTemp = 40;
                       f.mode = 2;
                       f.lastMode = 2;
                       f.docTemp = 21;
                       f.movieTemp = 22;
                       f.experTemp = 23;
                       f.envTemp = 25;
                       f.hotTemp = 28;
                       f.letftPanelTemp = 31;
                       f.rightPanelTemp = 32;
                       f.reported.plates = true;
                       f.reported.ambientAndWater = true;
                   }},
        DecodeCase{"statusBeforeFirmwareKnown",
                   nullptr,
                   {0xc0, 0, 3, 2, 30, 31, 0, 0, 24, 27, 0, 0, 0, 60, 45},
                   [](Global &g) {
                       // Bytes 8 and 9 hold 24 and 27, but while the firmware version is unknown
                       // they must not be stored, and ambientAndWater stays unreported.
                       Fan &f = g.fan;
                       f.version = 3;
                       f.mode = 2;
                       f.lastMode = 2;
                       f.letftPanelTemp = 30;
                       f.rightPanelTemp = 31;
                       f.reported.plates = true;
                       f.reported.powers = true;
                       f.waterPower = 60;
                       f.fanPower = 45;
                   }},
        DecodeCase{"statusWithFirmware75CarriesTemperatures",
                   [](Global &g) { firmware(g, 7.5); },
                   {0xc0, 0, 3, 2, 30, 31, 0, 0, 24, 27, 0, 0, 0, 60, 45, 0xee, 0xee},
                   [](Global &g) {
                       // From firmware 7.5 on, bytes 8 and 9 are taken as the ambient and water
                       // temperatures. The two 0xee bytes after the required 15 must have no
                       // effect.
                       Fan &f = g.fan;
                       f.version = 3;
                       f.mode = 2;
                       f.lastMode = 2;
                       f.letftPanelTemp = 30;
                       f.rightPanelTemp = 31;
                       f.reported.plates = true;
                       f.reported.ambientAndWater = true;
                       f.reported.powers = true;
                       f.envTemp = 24;
                       f.hotTemp = 27;
                       f.waterPower = 60;
                       f.fanPower = 45;
                   }},
        DecodeCase{"algorithmReportLinearPump",
                   nullptr,
                   {0x81, 0, 0, 0x01, 0x05, 0x01, 0x50, 0x1e, 0x01, 0x2c, 0x02, 0x00, 0x3c, 0x00, 0x00},
                   [](Global &g) {
                       // Water kind 1 uses bytes 6 and 7 as maximum and minimum and the next two
                       // as a big-endian value: 0x012c is 300. The fan part starts at byte 10 with
                       // its kind, here 2, followed by the value 0x003c, or 60.
                       Algorithm &a = g.docAlgorithm;
                       a.coolingValue = 5;
                       a.waterKind = 1;
                       a.waterMax = 80;
                       a.waterMin = 30;
                       a.waterValue = 300;
                       a.fanValue = 60;
                   }},
        DecodeCase{"algorithmReportFittedKinds",
                   nullptr,
                   {0x83, 0, 0, 0x03, 0x09, 0x03, 0x01, 0x02, 0xaa, 0xaa, 0x04, 0x02, 0x00, 0xaa, 0xaa},
                   [](Global &g) {
                       // Kinds 3 and 4 have no limits, so the value follows the kind directly:
                       // 0x0102 is 258 for water and 0x0200 is 512 for the fan. The 0xaa bytes
                       // fill the unused places and must not be read into any field.
                       Algorithm &a = g.expertAlgorithm;
                       a.controlType = 3;
                       a.coolingValue = 9;
                       a.waterKind = 3;
                       a.waterValue = 258;
                       a.fanKind = 4;
                       a.fanValue = 512;
                   }},
        DecodeCase{"algorithmReportUnknownKindsKeepDefaults",
                   nullptr,
                   {0x82, 0, 0, 0x02, 0x14, 0x07, 0xaa, 0xaa, 0xaa, 0xaa, 0x00, 0xaa, 0xaa, 0xaa, 0xaa},
                   [](Global &g) {
                       // Water kind 7 and fan kind 0 are not known, so their parts keep the
                       // defaults, while the control type and cooling value are still taken.
                       g.entertainmentAlgorithm.controlType = 2;
                       g.entertainmentAlgorithm.coolingValue = 20;
                   }}),
    [](const testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

TEST_F(StatusDecoderTest, statusReportAnnouncesANewVersionOnceAndSwitchesProtocol)
{
    // Must be set for the mode switch at the end, because an unset difference would send no
    // command.
    global().config.docModeDifference = 0;
    StatusDecoder decoder(global(), bus, link());
    const std::vector<int> status{0xc0, 0, 3, 1, 30, 31, 0, 0, 0, 0, 0, 0, 0, 60, 45};

    decoder.decode(status);
    decoder.decode(status);

    EXPECT_EQ(eventCount<DeviceVerChangeEvent>(), 1);
    EXPECT_EQ(events.size(), 1u);
    // Each report prints the version held before it is stored, so the first line ends in 0 and the
    // second in 3. The repeated report changes nothing and must not raise a second event.
    ASSERT_EQ(consoleLines.size(), 2u);
    EXPECT_TRUE(consoleLines[0].ends_with("ver 0")) << consoleLines[0];
    EXPECT_TRUE(consoleLines[1].ends_with("ver 3")) << consoleLines[1];
    EXPECT_EQ(logs, (std::vector<std::string>{"recv fans data 1", "recv fans data 1"}));

    // The switcher reads the version the decoder has just stored. Version 3 selects the 0x81
    // command, and mode 0 is recorded as 1.
    ModeSwitcher(global(), link()).switchMode(0);
    EXPECT_EQ(commands, std::vector<std::string>{hex("81 00 02 01 00 02 00 2a 00 00 02 64 00 00 04 00 30")});
    EXPECT_EQ(global().fan.lastMode, 1);
}

TEST_F(StatusDecoderTest, anOldUnitInTheAutomaticModeReportingItsBandsModeStaysInTheAutomaticMode)
{
    StatusDecoder decoder(global(), bus, link());
    auto legacy = [](int mode) {
        return std::vector<int>{0x49, 0, 0x11, 21, 22, 23, 0, 0, 0, 0, 31, 32, 0, mode, 40, 0, 25, 28};
    };
    // Not in the automatic mode: the record follows the unit.
    global().fan.lastMode = 0;
    decoder.decode(legacy(1));
    EXPECT_EQ(global().fan.lastMode, 1);

    // In it: the named mode its controller picked is what the unit runs, the automatic mode goes on.
    global().fan.lastMode = 3;
    decoder.decode(legacy(2));
    // The two fields part here: mode follows the report, while lastMode keeps the 3 that marks the
    // automatic mode on the old protocol.
    EXPECT_EQ(global().fan.mode, 2);
    EXPECT_EQ(global().fan.lastMode, 3);
    // Its standby ends it.
    decoder.decode(legacy(4));
    EXPECT_EQ(global().fan.lastMode, 4);
}

TEST_F(StatusDecoderTest, reportedModesAreNamedByTheirGeneration)
{
    StatusDecoder decoder(global(), bus, link());
    // Before the first report the name says that no device is connected. The number alone is not
    // enough to name a mode: 3 means automatic on the old protocol and expert once a status report
    // has set a version above 0.
    EXPECT_EQ(Util::getModeName(), "设备未连接");

    // Old protocol: the legacy report's mode 3 is the automatic mode.
    auto legacy = legacyFrame;
    legacy[13] = 3;
    decoder.decode(legacy);
    EXPECT_EQ(Util::getModeName(), "自动模式");

    // New protocol: the status report's mode 4 is the automatic mode, 3 the expert mode.
    decoder.decode(std::vector<int>{0xc0, 0, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Util::getModeName(), "自动模式");
    decoder.decode(std::vector<int>{0xc0, 0, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Util::getModeName(), "专家模式");
}

TEST_F(StatusDecoderTest, versionEventListenersSeeTheReportAlreadyStored)
{
    StatusDecoder decoder(global(), bus, link());
    std::optional<int> seenVersion;
    std::optional<int> seenMode;
    // The values are copied inside the callback because only there can the order be seen. Read
    // after decode returns, they would look right even if the event had been sent before the
    // report was stored.
    auto sub = bus.listen([&](const Event &event) {
        if (std::holds_alternative<DeviceVerChangeEvent>(event)) {
            seenVersion = global().fan.version;
            seenMode = global().fan.mode;
        }
    });

    decoder.decode(std::vector<int>{0xc0, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    EXPECT_EQ(seenVersion, 5);
    EXPECT_EQ(seenMode, 1);
    EXPECT_EQ(global().fan.version, 5);
}

TEST_F(StatusDecoderTest, algorithmReportReplacesOnlyItsModeAndAnnouncesIt)
{
    StatusDecoder decoder(global(), bus, link());
    decoder.decode(std::vector<int>{0x82, 0, 0, 2, 7, 2, 0, 50, 0, 0, 2, 0, 40, 0, 0});

    EXPECT_EQ(global().entertainmentAlgorithm.waterValue, 50);
    EXPECT_EQ(global().entertainmentAlgorithm.fanValue, 40);
    // Kind 0x82 belongs to the entertainment mode, so the other two algorithms must still encode
    // exactly like a default one.
    EXPECT_EQ(global().docAlgorithm.toHex(), Algorithm{}.toHex());
    EXPECT_EQ(global().expertAlgorithm.toHex(), Algorithm{}.toHex());
    EXPECT_EQ(eventCount<FanDataReadEvent>(), 1);
}

// Builds an algorithm that can survive the round trip. Limits are set only for kind 1, the kind
// whose layout has room for them. The fan value differs from the water value, so mixing up the two
// parts would be noticed.
Algorithm make(int kindWater, int kindFan, int value)
{
    Algorithm a;
    a.controlType = 2;
    a.coolingValue = 33;
    a.waterKind = kindWater;
    a.fanKind = kindFan;
    a.waterValue = value;
    a.fanValue = kindFan == 2 ? 77 : value + 1;
    if (kindWater == 1) {
        a.waterMax = 90;
        a.waterMin = 10;
    }
    if (kindFan == 1) {
        a.fanMax = 80;
        a.fanMin = 20;
    }
    return a;
}

TEST(ParsingAlgorithm, readsBackWhatTheWriteCommandEncodes)
{
    for (int water = 1; water <= 4; ++water) {
        for (int fan = 1; fan <= 4; ++fan) {
            // Covers all 16 pairs of kinds. Water kind 2 gets 200 and the others 1000, which is
            // 0x03e8 and so needs both value bytes.
            const Algorithm original = make(water, fan, water == 2 ? 200 : 1000);
            const std::string text = *Commands::algorithmWriteCommand(1, original);
            std::vector<int> bytes;
            for (std::size_t i = 0; i < text.size(); i += 2) {
                // Two hex digits make one byte, so "2c" becomes 44. The command can be parsed as
                // if it were a report because both use the same byte positions.
                bytes.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
            }
            const auto parsed = StatusDecoder::parsingAlgorithm(bytes);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->toHex(), original.toHex()) << "water kind " << water << " fan kind " << fan;
            // Compared directly as well, so the check on the values does not rest on toHex alone.
            EXPECT_EQ(parsed->waterValue, original.waterValue);
            EXPECT_EQ(parsed->fanValue, original.fanValue);
        }
    }
}

TEST(ParsingAlgorithm, refusesShortOrNonByteFrames)
{
    // Fourteen bytes is one short of the 15 an algorithm frame needs. The second frame is long
    // enough, but a single element above 255 must make the whole parse fail instead of being cut
    // down to a byte.
    EXPECT_FALSE(StatusDecoder::parsingAlgorithm(std::vector<int>(14, 1)).has_value());
    std::vector<int> f(15, 1);
    f[9] = 1 << 30;
    EXPECT_FALSE(StatusDecoder::parsingAlgorithm(f).has_value());
}

} // namespace
