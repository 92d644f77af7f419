/*
 * Checks the condensation guard from its formula up to the command that reaches the link. The
 * first tests call dewPoint, limitTarget and plateAtRisk directly with tables of numbers, and one
 * test covers how the two settings are stored in Config. GuardedStep then runs a whole step of
 * AutoModeController: the CPU temperature picks a target from the scheme tables, the guard limits
 * it, and the fixture's recorded commands and logs show the result.
 */
#include "app/protocol/CondensationGuard.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Config.h"
#include "app/unit/Fan.h"
#include "app/protocol/AutoModeController.h"
#include "app/protocol/Const.h"
#include "app/protocol/ModeSwitcher.h"
#include "tests/app/protocol/ProtocolFixture.h"

namespace
{

// Dew points of psychrometric tables (°C, one decimal): air temperature, relative humidity, dew point.
struct Published {
    double temperature, humidity, dewPoint;
};

TEST(CondensationGuard, dewPointMatchesPublishedValues)
{
    const std::vector<Published> table = {
        {20, 50, 9.3},  {25, 60, 16.7}, {30, 80, 26.2}, {10, 90, 8.4},
        {35, 40, 19.4}, {30, 30, 10.5}, {0, 50, -9.2},  {20, 100, 20.0},
    };
    for (const auto &row : table) {
        // The published values are rounded to one decimal, which alone allows an error of 0.05;
        // the tolerance leaves only 0.01 more for the formula.
        EXPECT_NEAR(CondensationGuard::dewPoint(row.temperature, row.humidity), row.dewPoint, 0.06)
            << row.temperature << " °C " << row.humidity << " %";
    }
}

TEST(CondensationGuard, humidityOutsideItsRangeIsClamped)
{
    // Humidity is held between 1 and 100 %. At 100 % the dew point equals the air temperature,
    // hence exactly 25 for an input of 150.
    EXPECT_DOUBLE_EQ(CondensationGuard::dewPoint(25, 0), CondensationGuard::dewPoint(25, 1));
    EXPECT_DOUBLE_EQ(CondensationGuard::dewPoint(25, -20), CondensationGuard::dewPoint(25, 1));
    EXPECT_DOUBLE_EQ(CondensationGuard::dewPoint(25, 150), 25.0);
}

struct LimitCase {
    int type, value;
    double ambient, humidity;
    int expected;
};

// The two kinds of target are rounded in opposite directions so that both end on the warmer side.
// A difference is subtracted from the ambient, so 25 - 18.7 = 6.3 is rounded down to 6; a plate
// temperature is rounded up from 18.7 to 19. An ambient of 0 or below counts as no reading and
// leaves the target as it was.
TEST(CondensationGuard, limitTargetKeepsThePlateTwoDegreesAboveTheDewPoint)
{
    // 25 °C at 60 %: dew point 16.7, so the plate stays at 18.7 °C or warmer.
    const std::vector<LimitCase> cases = {
        {1, 12, 25, 60, 6},  // difference: 25 - 6 = 19 >= 18.7, 25 - 7 = 18 is not
        {1, 6, 25, 60, 6},   // already safe
        {1, 0, 25, 60, 0},   //
        {1, 9, 25, 95, 0},   // dew point 24.2: no cooling below the ambient at all, never negative
        {2, 15, 25, 60, 19}, // temperature: raised to the next whole degree above 18.7
        {2, 25, 25, 60, 25}, //
        {2, 15, 25, 30, 15}, // dry air: dew point 6.2, nothing to do
        {3, 90, 25, 95, 90}, // power targets are not plate temperatures
        {1, 12, 0, 60, 12},  // no ambient reading
        {2, 15, -3, 60, 15}, //
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CondensationGuard::limitTarget(c.type, c.value, c.ambient, c.humidity), c.expected)
            << "type " << c.type << " value " << c.value << " ambient " << c.ambient << " humidity "
            << c.humidity;
    }
}

// The name only labels a failure here, because the cases run in one loop and not as separate
// tests.
struct RiskCase {
    std::string name;
    std::optional<int> mode;
    int envTemp, left, right, humidity;
    bool expected;
};

// One cold plate is enough: 17 on the right warns although the left is at 22. The plates at 10 °C
// would be well below the limit, so the cases with mode -1 and with no mode show that the mode is
// looked at as well.
TEST(CondensationGuard, warnsFromOneDegreeAboveTheDewPoint)
{
    // 25 °C at 60 %: dew point 16.7, warning at 17.7 and below.
    const std::vector<RiskCase> cases = {
        {"bothPlatesWarm", 1, 25, 20, 19, 60, false},  {"leftAtEighteen", 1, 25, 18, 22, 60, false},
        {"rightAtSeventeen", 1, 25, 22, 17, 60, true}, {"wetAir", 1, 25, 22, 22, 90, true},
        {"noUnit", -1, 25, 10, 10, 60, false},         {"noModeYet", std::nullopt, 25, 10, 10, 60, false},
        {"noAmbientReading", 1, 0, 0, 0, 60, false},
    };
    for (const auto &c : cases) {
        Fan fan;
        fan.mode = c.mode;
        fan.envTemp = c.envTemp;
        fan.letftPanelTemp = c.left;
        fan.rightPanelTemp = c.right;
        Config config;
        config.indoorHumidity = c.humidity;
        EXPECT_EQ(CondensationGuard::plateAtRisk(fan, config), c.expected) << c.name;
    }
}

TEST(CondensationGuard, settingsAreStoredOnlyWhenChanged)
{
    // An empty object must parse and give the defaults, humidity 60 and guard off. Settings at
    // their defaults are left out of the text, so a configuration that does not use the guard
    // gains no new keys.
    Config config = *Config::fromJson(nlohmann::json::object());
    const std::string before = config.toJsonText();
    EXPECT_EQ(before.find("indoorHumidity"), std::string::npos);
    EXPECT_EQ(before.find("condensationGuard"), std::string::npos);
    EXPECT_EQ(config.indoorHumidity, 60);
    EXPECT_FALSE(config.condensationGuard);

    config.indoorHumidity = 75;
    config.condensationGuard = true;
    const nlohmann::ordered_json json = config.toJson();
    // ordered_json keeps the order of insertion, so this pins condensationGuard as the last key
    // written.
    EXPECT_EQ(std::prev(json.end()).key(), "condensationGuard");
    const auto back = Config::fromJsonText(config.toJsonText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->indoorHumidity, 75);
    EXPECT_TRUE(back->condensationGuard);
    // Comparing the texts also catches a loss in the other settings during the round trip.
    EXPECT_EQ(back->toJsonText(), config.toJsonText());
}

// The automatic controller with the built-in scheme tables and the unit at 25 °C ambient.
struct GuardStepCase {
    std::string name;
    bool guard;
    // modeIndex 0, 1 and 2 send targets of type 1, 2 and 3, seen in the fourth byte of the
    // command; -1 is the simple mode, which sends type 1. schemeIndex picks the row of the target
    // table.
    int humidity, envTemp, modeIndex, schemeIndex;
    double cpuTemp;
    std::string command;
    std::optional<std::string> guardLog;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one of ProtocolFixture.
class GuardedStep : public ProtocolFixture, public testing::WithParamInterface<GuardStepCase>
{
};

TEST_P(GuardedStep, limitsTheSchemeTargetAndSaysSo)
{
    const auto &c = GetParam();
    Config &config = global().config;
    config.condensationGuard = c.guard;
    config.indoorHumidity = c.humidity;
    config.modeIndex = c.modeIndex;
    config.schemeIndex = c.schemeIndex;
    // Row 0 of both power tables gives 42 from 30 °C up, so each expected command carries 2a twice
    // and the cases differ only in type and target.
    config.waterScheme = 0;
    config.fanScheme = 0;
    // Used by the simple mode: 85 °C is above its edge at 80 and picks the last difference, 7.
    setDifferences(0, 3, 7);
    global().fan.envTemp = c.envTemp;
    Const tables;
    ModeSwitcher switcher(global(), link());
    AutoModeController controller(global(), tables, switcher, link());

    controller.newFanAutoSettingFan(c.cpuTemp);

    // Comparing the whole list also proves that the step sent exactly one command.
    EXPECT_EQ(commands, std::vector<std::string>{hex(c.command)});
    std::vector<std::string> guardLines;
    for (const auto &line : logs) {
        // rfind with position 0 tests only the start of the line, so other log lines of the step
        // do not matter.
        if (line.rfind("condensation guard", 0) == 0)
            guardLines.push_back(line);
    }
    if (c.guardLog) {
        EXPECT_EQ(guardLines, std::vector<std::string>{*c.guardLog});
    } else {
        EXPECT_TRUE(guardLines.empty()) << guardLines.front();
    }
}

// At 95 °C the column is the one from 90 °C, index 8. The aggressive rows hold 12, 15 and 85
// there, which appear as 0c, 0f and 55 when the guard leaves them alone; limited targets appear as
// 06 and 13. A log line is expected only where the target really changed, so a target that is
// already warm enough stays silent.
INSTANTIATE_TEST_SUITE_P(
    Tables, GuardedStep,
    testing::Values(
        // Aggressive difference row at 95 °C: 12 -> 6.
        GuardStepCase{"differenceLimited", true, 60, 25, 0, 1, 95.0,
                      "84 00 02 01 06 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00",
                      "condensation guard: target 12 limited to 6 (ambient 25 °C, humidity 60 %)"},
        GuardStepCase{"differenceAlreadySafe", true, 60, 25, 0, 0, 35.0,
                      "84 00 02 01 01 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00", std::nullopt},
        GuardStepCase{"switchOffSendsTheTableValue", false, 60, 25, 0, 1, 95.0,
                      "84 00 02 01 0c 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00", std::nullopt},
        // Aggressive temperature row at 95 °C: 15 -> 19.
        GuardStepCase{"temperatureRaised", true, 60, 25, 1, 1, 95.0,
                      "84 00 02 02 13 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00",
                      "condensation guard: target 15 limited to 19 (ambient 25 °C, humidity 60 %)"},
        GuardStepCase{"temperatureAlreadySafe", true, 60, 25, 1, 0, 95.0,
                      "84 00 02 02 19 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00", std::nullopt},
        GuardStepCase{"powerUntouched", true, 95, 25, 2, 1, 95.0,
                      "84 00 02 03 55 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00", std::nullopt},
        // The simple mode sends a difference too: expert 7 -> 6.
        GuardStepCase{"simpleModeLimited", true, 60, 25, -1, 0, 85.0,
                      "84 00 02 01 06 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00",
                      "condensation guard: target 7 limited to 6 (ambient 25 °C, humidity 60 %)"},
        GuardStepCase{"noAmbientReadingSendsTheTableValue", true, 60, 0, 0, 1, 95.0,
                      "84 00 02 01 0c 02 00 2a 00 00 02 00 2a 00 00 04 00 1e 00 00", std::nullopt}),
    [](const testing::TestParamInfo<GuardStepCase> &info) { return info.param.name; });

} // namespace
