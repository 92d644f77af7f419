/*
 * Checks which log lines and command bytes the automatic modes produce for a temperature, under
 * the new protocol and the old one. Tests fill the shared Global config and fan state, build a
 * ModeSwitcher and an AutoModeController on them, make a call and compare what the fixture
 * recorded in logs, commands or the combined trace. Later tests go through UnitProtocol, comparing
 * its run() with direct controller calls, and check AutomaticStep::whenChosen(), which picks the
 * step to start with. Settings and custom rows have to be in place before the step under test.
 */
#include "app/protocol/AutoModeController.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/protocol/Const.h"
#include "app/protocol/ModeSwitcher.h"
#include "app/protocol/UnitProtocol.h"
#include "tests/app/protocol/ProtocolFixture.h"

namespace
{

// A log line without a command means that the step was worked out and logged, but one of its three
// numbers was not available; the log shows it as null.
struct NewStepCase {
    std::string name;
    // modeIndex -1 is the simple mode, which takes its difference from the temperature bands. 0, 1
    // and 2 choose difference, temperature and power, with schemeIndex selecting the row to read.
    int modeIndex, schemeIndex, waterScheme, fanScheme;
    double cpuTemp;
    std::optional<std::string> expectedLog; // the first log line; empty: none
    std::optional<std::string> expectedCommand;
    std::function<void(Const &, Config &)> prepare = {};
};

// ProtocolFixture already brings the gtest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add a second testing::Test base.
class NewProtocolStep : public ProtocolFixture, public testing::WithParamInterface<NewStepCase>
{
};

TEST_P(NewProtocolStep, logsAndSendsOneCommand)
{
    const auto &c = GetParam();
    Config &config = global().config;
    config.modeIndex = c.modeIndex;
    config.schemeIndex = c.schemeIndex;
    config.waterScheme = c.waterScheme;
    config.fanScheme = c.fanScheme;
    // The document, entertainment and expert differences, in that order. They are set before
    // prepare runs, so that a case can take one away again.
    setDifferences(0, 3, 7);
    Const tables;
    if (c.prepare) {
        c.prepare(tables, config);
    }
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());

    controller.newFanAutoSettingFan(c.cpuTemp);

    if (c.expectedLog) {
        // Has to stop the test, because logs[0] does not exist when nothing was logged.
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs[0], *c.expectedLog);
    } else {
        EXPECT_TRUE(logs.empty());
    }
    if (c.expectedCommand) {
        EXPECT_EQ(commands, std::vector<std::string>{hex(*c.expectedCommand)});
    } else {
        // front() is reached just on failure, when commands has an element: gtest evaluates the
        // streamed message after the check has failed.
        EXPECT_TRUE(commands.empty()) << commands.front();
    }
}

const std::string diffPrefix = "自动模式->根据cpu温度自动切换温差 ";
const std::string simplePrefix = "傻瓜模式->根据cpu温度自动切换温差 ";

// Leaves columns 5 to 9 missing. At 65 degrees the step looks for column 5 and finds nothing, so
// no command goes out; at 45 it finds column 3, which holds 4.
void installShortDiffRow(Const &tables, Config &config)
{
    config.diffCtl = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3, 4, 5});
    Const::installCustomRow(tables.tempDiffModeTempers, config.diffCtl);
}

// Fills ten columns with one value, so the result does not depend on the column the temperature
// selects. The log line keeps the raw number, while the command carries it limited to one byte: -5
// goes out as 00 and 300 as ff.
void installFanRow(Const &tables, Config &config, int value)
{
    config.fanPowerCtl = std::make_shared<std::vector<int>>(10, value);
    Const::installCustomRow(tables.tempDiffModeFanPower, config.fanPowerCtl);
}

// The column is the temperature in whole tens less one, so 55 reads column 4; 5 and 120 both read
// column 9. Counting from zero, byte 3 of the command is the mode (01 difference and simple, 02
// temperature, 03 power) and byte 4 its number, followed by five bytes for the pump and five for
// the fan. difference55 thus carries 01 07, then 02 00 2a 00 00 for 42 and 02 00 2d 00 00 for 45.
INSTANTIATE_TEST_SUITE_P(
    Modes, NewProtocolStep,
    testing::Values(
        NewStepCase{"difference55", 0, 1, 0, 1, 55.0, diffPrefix + "7 water 42 fan 45",
                    "84 00 02 01 07 02 00 2a 00 00 02 00 2d 00 00 04 00 1e 00 00"},
        NewStepCase{"temperatureBelowTenUsesColumnNine", 1, 0, 1, 1, 5.0,
                    "自动模式->根据cpu温度自动切换温度 25 water 55 fan 59",
                    "84 00 02 02 19 02 00 37 00 00 02 00 3b 00 00 04 00 1e 00 00"},
        NewStepCase{"powerAboveHundredUsesColumnNine", 2, 1, 2, 0, 120.0,
                    "自动模式->根据cpu温度自动切换功率 90 water 48 fan 42",
                    "84 00 02 03 5a 02 00 30 00 00 02 00 2a 00 00 04 00 1e 00 00"},
        NewStepCase{"simpleEntertainmentBand", -1, 0, 0, 0, 70.0, simplePrefix + "3 water 42 fan 42",
                    "84 00 02 01 03 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00"},
        NewStepCase{"simpleExpertBand", -1, 0, 0, 0, 85.0, simplePrefix + "7 water 42 fan 42",
                    "84 00 02 01 07 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00"},
        // An edge belongs to the band that starts there.
        NewStepCase{"simpleBandEdgeSixtyIsEntertainment", -1, 0, 0, 0, 60.0, simplePrefix + "3 water 42 fan 42",
                    "84 00 02 01 03 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00"},
        NewStepCase{"simpleDocumentBand", -1, 0, 1, 1, 30.0, simplePrefix + "0 water 41 fan 41",
                    "84 00 02 01 00 02 00 29 00 00 02 00 29 00 00 04 00 1e 00 00"},
        NewStepCase{"simpleUnsetDifferenceSendsNothing", -1, 0, 0, 0, 70.0,
                    simplePrefix + "null water 42 fan 42", std::nullopt,
                    [](Const &, Config &config) { config.entertainmentModeDifference.reset(); }},
        NewStepCase{"unknownModeIndexIsSilent", 3, 0, 0, 0, 55.0, std::nullopt, std::nullopt},
        NewStepCase{"schemeIndexOutsideTable", 0, 3, 0, 0, 55.0, diffPrefix + "null water 42 fan 42",
                    std::nullopt},
        NewStepCase{"waterSchemeOutsideTable", 0, 0, -1, 0, 55.0, diffPrefix + "4 water null fan 42",
                    std::nullopt},
        NewStepCase{"shortCustomRowMissingColumn", 0, 2, 0, 0, 65.0, diffPrefix + "null water 42 fan 42",
                    std::nullopt, installShortDiffRow},
        NewStepCase{"shortCustomRowPresentColumn", 0, 2, 0, 0, 45.0, diffPrefix + "4 water 42 fan 42",
                    "84 00 02 01 04 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00", installShortDiffRow},
        NewStepCase{"negativeFanPowerIsClampedToZero", 0, 0, 0, 2, 55.0, diffPrefix + "4 water 42 fan -5",
                    "84 00 02 01 04 02 00 2a 00 00 02 00 00 00 00 04 00 1e 00 00",
                    [](Const &t, Config &c) { installFanRow(t, c, -5); }},
        NewStepCase{"oversizedFanPowerIsClampedTo255", 0, 0, 0, 2, 55.0, diffPrefix + "4 water 42 fan 300",
                    "84 00 02 01 04 02 00 2a 00 00 02 00 ff 00 00 04 00 1e 00 00",
                    [](Const &t, Config &c) { installFanRow(t, c, 300); }}),
    [](const testing::TestParamInfo<NewStepCase> &info) { return info.param.name; });

struct SimpleBandCase {
    std::string name;
    // Document, entertainment (start, end) and the expert start; differences 1, 3, 7 (1, not 0: no band at
    // all gives 0).
    std::optional<int> docStart, docEnd, entStart, entEnd, expertStart;
    double cpuTemp;
    std::optional<int> difference;
};

class SimpleModeBands : public testing::TestWithParam<SimpleBandCase>
{
};

// Calls the static rule on a local Config, so neither Global nor a link is involved and the band
// choice is tested apart from the sending.
TEST_P(SimpleModeBands, everyTemperatureHasABand)
{
    const auto &c = GetParam();
    Config config;
    config.startTemperatureOfDocMode = c.docStart;
    config.endTemperatureOfDocMode = c.docEnd;
    config.startTemperatureOfEntertainmentMode = c.entStart;
    config.endTemperatureOfEntertainmentMode = c.entEnd;
    config.startTemperatureOfExpertMode = c.expertStart;
    config.docModeDifference = 1;
    config.entertainmentModeDifference = 3;
    config.expertModeDifference = 7;
    EXPECT_EQ(AutoModeController::simpleModeDifference(c.cpuTemp, config), c.difference);
}

// A band includes its start, so 60 gives 3 with the defaults. A temperature in a gap takes the
// band below it: 80 lies between 75 and 85 and gives 3. An unset edge removes the whole band, so
// 70 then falls back to the document band and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Bands, SimpleModeBands,
    testing::Values(
        // The defaults 0-60, 60-80, from 80, at whole degrees as coretemp reports them.
        SimpleBandCase{"defaultsThirty", 0, 60, 60, 80, 80, 30.0, 1},
        SimpleBandCase{"defaultsSixty", 0, 60, 60, 80, 80, 60.0, 3},
        SimpleBandCase{"defaultsSeventy", 0, 60, 60, 80, 80, 70.0, 3},
        SimpleBandCase{"defaultsEighty", 0, 60, 60, 80, 80, 80.0, 7},
        SimpleBandCase{"defaultsHot", 0, 60, 60, 80, 80, 95.0, 7},
        SimpleBandCase{"defaultsZeroIsTheDocumentBand", 0, 60, 60, 80, 80, 0.0, 1},
        // User bands with gaps: 0-50, 60-75, from 85.
        SimpleBandCase{"gapAboveTheDocumentBand", 0, 50, 60, 75, 85, 55.0, 1},
        SimpleBandCase{"gapAboveTheEntertainmentBand", 0, 50, 60, 75, 85, 80.0, 3},
        SimpleBandCase{"gapEdgeBelongsToTheBandBelow", 0, 50, 60, 75, 85, 75.0, 3},
        SimpleBandCase{"expertStartInTheGapsSetting", 0, 50, 60, 75, 85, 85.0, 7},
        // Below every band: the lowest one.
        SimpleBandCase{"belowEveryBand", 20, 50, 60, 75, 85, 10.0, 1},
        // Overlapping bands: the document band wins over the entertainment band, as before.
        SimpleBandCase{"overlapDocumentWins", 0, 65, 60, 80, 80, 62.0, 1},
        // A band with an unset edge takes no part.
        SimpleBandCase{"unsetEntertainmentEdge", 0, 60, 60, std::nullopt, 80, 70.0, 1},
        SimpleBandCase{"noBandsAtAll", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 70.0,
                       0}),
    [](const testing::TestParamInfo<SimpleBandCase> &info) { return info.param.name; });

// Carries no temperature, as full cooling takes none and works without a reading.
struct FullCoolingCase {
    std::string name;
    int modeIndex, schemeIndex, waterScheme, fanScheme;
    std::string expectedLog;
    std::string expectedCommand;
};

class FullCoolingStep : public ProtocolFixture, public testing::WithParamInterface<FullCoolingCase>
{
};

TEST_P(FullCoolingStep, takesTheHottestBandAndInTheSimpleModeTheExpertDifference)
{
    const auto &c = GetParam();
    Config &config = global().config;
    config.modeIndex = c.modeIndex;
    config.schemeIndex = c.schemeIndex;
    config.waterScheme = c.waterScheme;
    config.fanScheme = c.fanScheme;
    // Bands that would put 100 °C into the document band: full cooling still takes the expert difference.
    config.startTemperatureOfDocMode = 0;
    config.endTemperatureOfDocMode = 200;
    // The document difference is 0 and the expert one 9, so a result taken from the wide document
    // band would show as 0 in both the log and the command.
    setDifferences(0, 3, 9);
    Const tables;
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());

    controller.newFanFullCooling();

    // Whole vectors are compared, so a second log line or command fails the test as well.
    EXPECT_EQ(logs, std::vector<std::string>{c.expectedLog});
    EXPECT_EQ(commands, std::vector<std::string>{hex(c.expectedCommand)});
}

// The numbers come from column 9, the one for 100 degrees. In the simple case pump scheme 1 gives
// 55, or 0x37, and fan scheme 2 gives 48, or 0x30, after the expert difference 9.
INSTANTIATE_TEST_SUITE_P(
    Modes, FullCoolingStep,
    testing::Values(FullCoolingCase{"simple", -1, 0, 1, 2, simplePrefix + "9 water 55 fan 48",
                                    "84 00 02 01 09 02 00 37 00 00 02 00 30 00 00 04 00 1e 00 00"},
                    FullCoolingCase{"difference", 0, 1, 0, 1, diffPrefix + "12 water 42 fan 59",
                                    "84 00 02 01 0c 02 00 2a 00 00 02 00 3b 00 00 04 00 1e 00 00"},
                    FullCoolingCase{"temperature", 1, 1, 0, 0,
                                    "自动模式->根据cpu温度自动切换温度 15 water 42 fan 42",
                                    "84 00 02 02 0f 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00"},
                    FullCoolingCase{"power", 2, 0, 2, 2,
                                    "自动模式->根据cpu温度自动切换功率 65 water 48 fan 48",
                                    "84 00 02 03 41 02 00 30 00 00 02 00 30 00 00 04 00 1e 00 00"}),
    [](const testing::TestParamInfo<FullCoolingCase> &info) { return info.param.name; });

class AutoModeControllerTest : public ProtocolFixture
{
};

TEST_F(AutoModeControllerTest, oldFullCoolingIsTheExpertMode)
{
    setDifferences(0, 3, 7);
    Const tables;
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());
    controller.oldFanFullCooling();
    // trace holds log lines and commands in the order they happened, so this also fixes that the
    // line is written before the command goes out.
    EXPECT_EQ(trace,
              (std::vector<std::string>{"log 老协议 自动模式 专家模式 2",
                                        "cmd " + hex("42 00 10 32 06 00 07 64 32 37 01 02 64 04 50 06 00")}));
    // Full cooling records the mode it switched to, unlike the automatic step of the old protocol,
    // which leaves lastMode at 3.
    EXPECT_EQ(global().fan.lastMode, 2);
}

// installCustomRow() lets the table share the config's vector, so an edit made after the
// controller was built is seen by the next step. 55 degrees reads column 4, which changes from 7
// to 11; a copied row would still give 7.
TEST_F(AutoModeControllerTest, editOfTheInstalledCustomRowReachesTheNextStep)
{
    Config &config = global().config;
    config.modeIndex = 0;
    config.schemeIndex = 2;
    config.diffCtl = std::make_shared<std::vector<int>>(std::vector<int>{0, 0, 2, 5, 7, 8, 9, 9, 9, 9});
    Const tables;
    Const::installCustomRow(tables.tempDiffModeTempers, config.diffCtl);
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());

    (*config.diffCtl)[4] = 11;
    controller.newFanAutoSettingFan(55.0);

    ASSERT_EQ(commands.size(), 1u);
    // There are two hex digits to a byte, so offset 8 is byte 4, the difference, and 11 is 0b.
    EXPECT_EQ(commands[0].substr(8, 2), "0b");
}

struct OldStepCase {
    std::string name;
    double cpuTemp;
    std::vector<std::string> expectedTrace; // "cmd <spaced bytes>" / "log <line>" in order
    int expectedLastMode;
};

class OldProtocolStep : public ProtocolFixture, public testing::WithParamInterface<OldStepCase>
{
};

TEST_P(OldProtocolStep, switchesToTheBandsModeWithItsLogLine)
{
    const auto &c = GetParam();
    setDifferences(0, 3, 7);
    // Starts in the automatic mode, so that a step which recorded the band's own mode would be
    // noticed by the last check.
    global().fan.lastMode = 3;
    global().fan.cpuTemp = c.cpuTemp;
    Const tables;
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());

    controller.oldFanAutoSettingFan();

    std::vector<std::string> expected;
    for (const auto &entry : c.expectedTrace) {
        // Log lines stay as they are. For a command the four characters of the prefix are cut off
        // and the spaced bytes go through hex(), which gives the form the trace holds.
        expected.push_back(entry.starts_with("cmd ") ? "cmd " + hex(entry.substr(4)) : entry);
    }
    EXPECT_EQ(trace, expected);
    // The unit runs the band's mode; the record stays in the automatic mode that chose it.
    EXPECT_EQ(global().fan.lastMode, c.expectedLastMode);
}

// The old controller leaves out the band edges, so exactly 0, 60 and 80 select nothing, where the
// new one counts 60 as entertainment. The order of log line and command is fixed per band:
// entertainment logs after switching, the other two before.
INSTANTIATE_TEST_SUITE_P(
    Bands, OldProtocolStep,
    testing::Values(OldStepCase{"expert",
                                85.0,
                                {"log 老协议 自动模式 专家模式 2",
                                 "cmd 42 00 10 32 06 00 07 64 32 37 01 02 64 04 50 06 00"},
                                3},
                    OldStepCase{"entertainmentLogsAfterSwitching",
                                70.0,
                                {"cmd 41 00 10 50 06 00 03 64 32 37 01 02 64 04 50 06 00",
                                 "log 老协议 自动模式 娱乐模式 1"},
                                3},
                    OldStepCase{"document",
                                30.0,
                                {"log 老协议 自动模式 文档模式 0",
                                 "cmd 40 00 10 50 0a 00 00 64 32 37 01 02 5a 04 50 06 00"},
                                3},
                    OldStepCase{"edgeSixtySelectsNothing", 60.0, {}, 3},
                    OldStepCase{"edgeEightySelectsNothing", 80.0, {}, 3},
                    OldStepCase{"edgeZeroSelectsNothing", 0.0, {}, 3}),
    [](const testing::TestParamInfo<OldStepCase> &info) { return info.param.name; });

TEST_F(AutoModeControllerTest, oldControllerDoesNotRunWithoutAReading)
{
    setDifferences(0, 3, 7);
    // Without a reading there is no band to choose, so the step must neither send nor log; an
    // empty reading must not be taken for 0 degrees or for a reason to cool fully.
    global().fan.cpuTemp.reset();
    Const tables;
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());

    controller.oldFanAutoSettingFan();

    EXPECT_TRUE(trace.empty());
}

// Takes one edge away from each of the three bands and tries a temperature from the middle of
// each. An unset edge must rule the band out and not count as 0: with an expert start of 0, 85
// would select the expert mode.
TEST_F(AutoModeControllerTest, oldControllerWithUnsetBandsSelectsNothing)
{
    setDifferences(0, 3, 7);
    Config &config = global().config;
    config.startTemperatureOfExpertMode.reset();
    config.startTemperatureOfEntertainmentMode.reset();
    config.endTemperatureOfDocMode.reset();
    Const tables;
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());

    for (double t : {30.0, 70.0, 85.0}) {
        // The temperature is passed in directly here, so fan.cpuTemp plays no part.
        controller.oldFanSettingFan(t);
    }

    // One check after the loop is enough, because trace is not cleared in between and would still
    // show a send from an earlier temperature.
    EXPECT_TRUE(trace.empty());
}

} // namespace

namespace
{

class UnitProtocolTest : public ProtocolFixture
{
};

// Sends one UnitProtocol through a decoded report, a mode choice and an automatic step. Its
// decoder, switcher and controller are used in that order and work on the same Global, so the test
// covers how they hand state on to each other.
TEST_F(UnitProtocolTest, statusReportThenAutomaticChoiceDrivesTheNewController)
{
    Config &config = global().config;
    config.modeIndex = 0;
    config.schemeIndex = 1;
    config.fanScheme = 1;
    Const tables;
    UnitProtocol protocol(global(), bus, tables, link());

    protocol.decoder().decode(std::vector<int>{0xc0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    protocol.switcher().switchMode(3);
    protocol.controller().newFanAutoSettingFan(55.0);

    // Mode 3 was asked for, but after the report decoded above the record reads 4.
    EXPECT_EQ(global().fan.lastMode, 4);
    // A single entry shows that neither the decoding nor the mode choice left a command of its
    // own. The bytes equal those of the difference55 case, which has the same temperature and
    // schemes.
    EXPECT_EQ(commands,
              std::vector<std::string>{hex("84 00 02 01 07 02 00 2a 00 00 02 00 2d 00 00 04 00 1e 00 00")});
}

} // namespace

namespace
{

// Each step through UnitProtocol::run sends what the controller's own call for it sends (the tick, the mode
// choice and the settings page all go through run), including nothing for a step that has nothing to do.
struct RunCase {
    std::string name;
    int version; // 0 old protocol, above 0 new
    AutomaticStep step;
    std::function<void(AutoModeController &)> direct; // empty: nothing is sent or logged
};

class UnitProtocolRun : public ProtocolFixture, public testing::WithParamInterface<RunCase>
{
protected:
    // Called before each of the two runs, so that both start from equal settings; the reset comes
    // first, as it would otherwise undo them. The bands are 0-40, 40-60 and from 60, which puts 30
    // into the document band and 70 into the expert band.
    void prepare(int version)
    {
        Global::resetForTests();
        Config &config = global().config;
        config.modeIndex = 0;
        config.schemeIndex = 1;
        config.fanScheme = 1;
        config.startTemperatureOfExpertMode = 60;
        config.startTemperatureOfEntertainmentMode = 40;
        config.endTemperatureOfEntertainmentMode = 60;
        config.startTemperatureOfDocMode = 0;
        config.endTemperatureOfDocMode = 40;
        setDifferences(2, 5, 7);
        global().fan.version = version;
    }
};

// Runs the step through run() and keeps the outcome, then repeats the setup with a second
// UnitProtocol and makes the direct call. Comparing the two outcomes means that the table needs no
// byte strings, and a change of the encoding does not touch it.
TEST_P(UnitProtocolRun, sendsWhatTheControllerSends)
{
    const RunCase &c = GetParam();
    Const tables;

    prepare(c.version);
    UnitProtocol protocol(global(), bus, tables, link());
    protocol.run(c.step);
    // A copy, because the trace is cleared and filled again by the second run.
    const std::vector<std::string> ran = trace;
    // Kept now, because prepare() resets Global before the second run.
    const bool fullCoolingAfterRun = global().fan.fullCooling;

    trace.clear();
    prepare(c.version);
    UnitProtocol twin(global(), bus, tables, link());
    if (c.direct) {
        c.direct(twin.controller());
        // Without this, a direct call that did nothing would match a run that did nothing, and the
        // case would prove little.
        ASSERT_FALSE(trace.empty()) << "the case must send or log something";
    }
    // When direct is empty the trace has just been cleared, so the step is expected to have left
    // nothing behind.
    EXPECT_EQ(ran, trace);
    EXPECT_EQ(fullCoolingAfterRun, global().fan.fullCooling);
}

using Kind = AutomaticStep::Kind;

// An automatic step without a reading does nothing under either protocol, whereas full cooling
// needs no reading. The switch from one to the other is therefore not made in run() but when the
// step is chosen, as the next table shows.
INSTANTIATE_TEST_SUITE_P(
    Steps, UnitProtocolRun,
    testing::Values(
        RunCase{"none_new", 1, {Kind::None, 55.0}, {}}, RunCase{"none_old", 0, {Kind::None, 55.0}, {}},
        RunCase{"new_automatic",
                1,
                {Kind::NewAutomatic, 55.0},
                [](AutoModeController &c) { c.newFanAutoSettingFan(55.0); }},
        RunCase{"new_automatic_without_a_reading", 1, {Kind::NewAutomatic, std::nullopt}, {}},
        RunCase{"new_full_cooling",
                1,
                {Kind::NewFullCooling, std::nullopt},
                [](AutoModeController &c) { c.newFanFullCooling(); }},
        RunCase{"old_automatic_expert",
                0,
                {Kind::OldAutomatic, 70.0},
                [](AutoModeController &c) { c.oldFanSettingFan(70.0); }},
        RunCase{"old_automatic_document",
                0,
                {Kind::OldAutomatic, 30.0},
                [](AutoModeController &c) { c.oldFanSettingFan(30.0); }},
        RunCase{"old_automatic_without_a_reading_keeps_the_mode", 0, {Kind::OldAutomatic, std::nullopt}, {}},
        RunCase{"old_full_cooling",
                0,
                {Kind::OldFullCooling, std::nullopt},
                [](AutoModeController &c) { c.oldFanFullCooling(); }}),
    [](const testing::TestParamInfo<RunCase> &info) { return info.param.name; });

// The step that starts the automatic mode the user chose, by protocol, reading and the old spacing.
struct ChoiceCase {
    std::string name;
    int version;
    std::optional<double> cpuTemp;
    // Matters for the old protocol; the cases with version 2 pass false and still get a step.
    bool oldControllerDue;
    AutomaticStep expected;
};

class AutomaticChoice : public testing::TestWithParam<ChoiceCase>
{
};

// whenChosen() gets its input through its arguments, so a local Fan is enough and Global stays
// untouched.
TEST_P(AutomaticChoice, startsTheControllerOfTheUnitsProtocol)
{
    const ChoiceCase &c = GetParam();
    Fan fan;
    fan.version = c.version;
    fan.cpuTemp = c.cpuTemp;
    EXPECT_EQ(AutomaticStep::whenChosen(fan, c.oldControllerDue), c.expected);
}

// The version picks the controller and the reading picks the kind: 55.0 gives an automatic step
// that carries the 55.0, no reading gives full cooling. An old unit that is not due gets a default
// step, and its reading of 55.0 is not passed on.
INSTANTIATE_TEST_SUITE_P(
    Choices, AutomaticChoice,
    testing::Values(
        ChoiceCase{"new_reading", 2, 55.0, false, {Kind::NewAutomatic, 55.0}},
        ChoiceCase{"new_no_reading", 2, std::nullopt, false, {Kind::NewFullCooling, std::nullopt}},
        ChoiceCase{"old_reading_due", 0, 55.0, true, {Kind::OldAutomatic, 55.0}},
        ChoiceCase{"old_no_reading_due", 0, std::nullopt, true, {Kind::OldFullCooling, std::nullopt}},
        ChoiceCase{"old_not_due", 0, 55.0, false, {}},
        ChoiceCase{"old_no_reading_not_due", 0, std::nullopt, false, {}}),
    [](const testing::TestParamInfo<ChoiceCase> &info) { return info.param.name; });

} // namespace
