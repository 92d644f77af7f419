// The pump and fan power panel without its widgets: scheme choices and custom edits in place, "保存".
#include "app/core/Global.h"
#include "app/models/PowerSettingsModel.h"
#include "tests/fakes/FreshProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

using Curve = PowerSettingsModel::Curve;
using Row = std::vector<int>;

// Built-in rows as a fresh Const holds them: pump scheme 2, pump scheme 1 and fan scheme 0. The
// fan's scheme 2 has the same ten numbers as the pump's, so kPumpCustom serves for both in the
// cases below.
const Row kPumpCustom{0, 35, 41, 42, 43, 44, 45, 46, 47, 48};
const Row kPumpAggressive{0, 35, 41, 43, 45, 47, 49, 51, 53, 55};
const Row kFanSafe{0, 35, 42, 42, 42, 42, 42, 42, 42, 42};

// Takes the row by value, so the shared constants keep their numbers.
Row with(Row row, std::size_t step, int value)
{
    row[step] = value;
    return row;
}

struct Case {
    std::string name;
    int waterScheme;
    int fanScheme;
    // What the user does on the open panel, in order; each returns what the panel stored (if anything).
    std::function<std::vector<std::optional<int>>(PowerSettingsModel &)> act;
    bool save;
    // One entry per commitValue() call in act, with nullopt where the edit was refused.
    std::vector<std::optional<int>> stored;
    int waterSchemeAfter;
    Row pumpShown;
    Row fanShown;
    // What the config holds afterwards; nullopt means the pointer is still null, so no custom
    // curve was stored.
    std::optional<Row> waterPowerCtl;
    std::optional<Row> fanPowerCtl;
};

// gtest finds this through argument-dependent lookup and prints the name instead of a byte dump of
// the struct.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// Edits are taken under scheme 2. There a typed 150 is stored as 100, -5 stays -5, an empty text
// counts as 0 and 4.5 is refused. Without a save the edit still shows on a reopened panel, yet the
// curve in the config stays null.
std::vector<Case> cases()
{
    return {
        {"NoCustomNothingEditableSaveKeepsCurves",
         0,
         1,
         [](auto &m) {
             // Pump scheme 0 and fan scheme 1 are fixed curves, so both edits are refused. save()
             // still runs its callback once but stores neither curve.
             return std::vector{m.commitValue(Curve::Pump, 3, "9"), m.commitValue(Curve::Fan, 3, "9")};
         },
         true,
         {std::nullopt, std::nullopt},
         0,
         kFanSafe,
         Row{0, 35, 41, 43, 45, 47, 49, 51, 53, 59},
         std::nullopt,
         std::nullopt},
        {"CapAt100",
         2,
         0,
         [](auto &m) { return std::vector{m.commitValue(Curve::Pump, 4, "150")}; },
         false,
         {100},
         2,
         with(kPumpCustom, 4, 100),
         kFanSafe,
         std::nullopt,
         std::nullopt},
        {"NoLowerBound",
         2,
         0,
         [](auto &m) { return std::vector{m.commitValue(Curve::Pump, 0, "-5")}; },
         false,
         {-5},
         2,
         with(kPumpCustom, 0, -5),
         kFanSafe,
         std::nullopt,
         std::nullopt},
        {"ClearedIsZero",
         2,
         0,
         [](auto &m) { return std::vector{m.commitValue(Curve::Pump, 9, "")}; },
         false,
         {0},
         2,
         with(kPumpCustom, 9, 0),
         kFanSafe,
         std::nullopt,
         std::nullopt},
        {"NotAnIntegerIsRefused",
         2,
         0,
         [](auto &m) { return std::vector{m.commitValue(Curve::Pump, 9, "4.5")}; },
         false,
         {std::nullopt},
         2,
         kPumpCustom,
         kFanSafe,
         std::nullopt,
         std::nullopt},
        {"AggressivePumpIsInEffectAtOnce",
         0,
         0,
         [](auto &m) {
             // Picking a scheme writes it to the config at once: waterSchemeAfter is 1 here
             // although nothing is saved.
             m.pickScheme(Curve::Pump, 1);
             return std::vector<std::optional<int>>{};
         },
         false,
         {},
         1,
         kPumpAggressive,
         kFanSafe,
         std::nullopt,
         std::nullopt},
        {"CustomPumpSafeFanSavesOnlyPump",
         2,
         0,
         [](auto &m) {
             // Saving decides per curve: the pump's row with 77 goes into the config, while the
             // fan, on scheme 0, leaves its pointer null.
             return std::vector{m.commitValue(Curve::Pump, 5, "77"), m.commitValue(Curve::Fan, 5, "77")};
         },
         true,
         {77, std::nullopt},
         2,
         with(kPumpCustom, 5, 77),
         kFanSafe,
         with(kPumpCustom, 5, 77),
         std::nullopt},
        {"BothCustomBothSaved",
         2,
         2,
         [](auto &m) {
             return std::vector{m.commitValue(Curve::Pump, 1, "20"), m.commitValue(Curve::Fan, 2, "30")};
         },
         true,
         {20, 30},
         2,
         with(kPumpCustom, 1, 20),
         with(kPumpCustom, 2, 30),
         with(kPumpCustom, 1, 20),
         with(kPumpCustom, 2, 30)},
    };
}

class PowerSettingsModelTest : public ::testing::TestWithParam<Case>
{
protected:
    // A member, so that it exists before the test body starts and until it ends; gtest builds a
    // new fixture for each case.
    FreshProcess m_process;
};

TEST_P(PowerSettingsModelTest, EditsAndSaves)
{
    const Case &c = GetParam();
    // Passed to both models below. An unsaved edit lives in these rows and not in the model, which
    // is how the second model can show it.
    Const tables;
    Config &config = Global::instance().config;
    config.waterScheme = c.waterScheme;
    config.fanScheme = c.fanScheme;
    int saves = 0;
    std::string savedText;
    // Stands in for writing the file. It takes the config text at the moment of saving, so the
    // last check can tell whether the curves were in the config before the callback ran.
    PowerSettingsModel model(tables, [&] {
        ++saves;
        savedText = config.toJsonText();
    });
    model.setUp();
    EXPECT_EQ(c.act(model), c.stored);
    if (c.save)
        model.save();
    EXPECT_EQ(saves, c.save ? 1 : 0);
    EXPECT_EQ(config.waterScheme, c.waterSchemeAfter);

    // What the panel shows when it is opened again (and what the controller reads).
    PowerSettingsModel reopened(tables, [] {});
    reopened.setUp();
    EXPECT_EQ(*reopened.row(Curve::Pump), c.pumpShown);
    EXPECT_EQ(*reopened.row(Curve::Fan), c.fanShown);
    // Compares the numbers behind the pointer, with a null pointer turned into nullopt so that it
    // can be told from an empty row.
    EXPECT_EQ(config.waterPowerCtl ? std::optional<Row>(*config.waterPowerCtl) : std::nullopt,
              c.waterPowerCtl);
    EXPECT_EQ(config.fanPowerCtl ? std::optional<Row>(*config.fanPowerCtl) : std::nullopt, c.fanPowerCtl);
    if (c.save) {
        EXPECT_EQ(savedText, config.toJsonText()) << "stored before saving";
    }
}

INSTANTIATE_TEST_SUITE_P(Panel, PowerSettingsModelTest, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

TEST(PowerSettingsSetUpTest, SavedCurvesBecomeTheTableRows)
{
    const FreshProcess process;
    Const tables;
    Config &config = Global::instance().config;
    config.waterScheme = 2;
    config.waterPowerCtl = std::make_shared<Row>(Row{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // An empty saved curve must not replace the built-in row, which is compared after setUp().
    config.fanPowerCtl = std::make_shared<Row>();
    const SchemeRow builtInFan = tables.tempDiffModeFanPower[2];
    PowerSettingsModel model(tables, [] {});
    model.setUp();
    // Table and config refer to the same vector after setUp(), which is why the edit below reaches
    // the config without a save.
    EXPECT_EQ(tables.tempDiffModeWaterPower[2], config.waterPowerCtl);
    EXPECT_EQ(tables.tempDiffModeFanPower[2], builtInFan);
    model.commitValue(Curve::Pump, 2, "60");
    EXPECT_EQ((*config.waterPowerCtl)[2], 60);
    // The scheme is looked up in the config at the time of the call, so this change takes effect
    // without another setUp().
    config.waterScheme = 7;
    EXPECT_FALSE(model.row(Curve::Pump)) << "a scheme outside the table shows no curve";
    EXPECT_EQ(model.commitValue(Curve::Pump, 2, "1"), std::nullopt);
}

} // namespace
