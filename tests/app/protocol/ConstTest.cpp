/*
 * Pins the built-in scheme tables of Const and the way a user's custom row is put into them. A
 * table holds its rows as shared pointers, and installCustomRow places the configuration's own row
 * in the table, so both sides then work on the same numbers. The other tests check that separate
 * instances share no rows, that each cell matches the printed tables, and that the names belong to
 * the right codes and rows.
 */
#include "app/protocol/Const.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "app/core/Config.h"

namespace
{

struct CustomRowCase {
    std::string name;
    // Both accessors return references, because the test has to change the table and the
    // configuration themselves. The lambdas below therefore spell out their return type; without
    // it they would return a copy.
    std::function<SchemeTable &(Const &)> table;
    std::function<Config::Row &(Config &)> configRow;
};

class CustomRowAliasing : public testing::TestWithParam<CustomRowCase>
{
};

TEST_P(CustomRowAliasing, editThroughEitherIsSeenByTheOther)
{
    Const tables;
    Config config;
    auto &row = GetParam().configRow(config);
    row = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    auto &table = GetParam().table(tables);

    // Must come after the row has been assigned: the table takes over the pointer held at this
    // moment, and a row assigned to the configuration later would not reach it.
    Const::installCustomRow(table, row);

    (*table[Const::customRowIndex])[4] = 33;
    // The write went through the table and is read through the configuration; the next pair goes
    // the other way. A copied row would fail both.
    EXPECT_EQ((*row)[4], 33);
    (*row)[9] = 40;
    EXPECT_EQ((*table[Const::customRowIndex])[9], 40);
    // Row 0 and 1 are untouched by the custom row.
    EXPECT_NE(table[0], row);
    EXPECT_NE(table[1], row);
}

TEST_P(CustomRowAliasing, missingOrEmptyRowKeepsTheBuiltInRow)
{
    Const tables;
    auto &table = GetParam().table(tables);
    const auto builtIn = table[Const::customRowIndex];
    // A copy of the numbers is needed beside the pointer. Comparing pointers shows that the row
    // was not replaced, but not that its contents were left alone.
    const std::vector<int> builtInValues = *builtIn;

    // Null and empty are both ways of having no custom row. Installing either would leave the
    // table without cells to look up.
    Const::installCustomRow(table, nullptr);
    EXPECT_EQ(table[Const::customRowIndex], builtIn);
    Const::installCustomRow(table, std::make_shared<std::vector<int>>());
    EXPECT_EQ(table[Const::customRowIndex], builtIn);
    EXPECT_EQ(*table[Const::customRowIndex], builtInValues);
}

// Each line pairs a table with the setting that feeds its custom row, so a new table with a custom
// row needs a line here.
INSTANTIATE_TEST_SUITE_P(
    Tables, CustomRowAliasing,
    testing::Values(CustomRowCase{"diffCtl", [](Const &c) -> SchemeTable & { return c.tempDiffModeTempers; },
                                  [](Config &c) -> Config::Row & { return c.diffCtl; }},
                    CustomRowCase{"temperCtl", [](Const &c) -> SchemeTable & { return c.tempModeTempers; },
                                  [](Config &c) -> Config::Row & { return c.temperCtl; }},
                    CustomRowCase{"powerCtl", [](Const &c) -> SchemeTable & { return c.powerModeTempers; },
                                  [](Config &c) -> Config::Row & { return c.powerCtl; }},
                    CustomRowCase{"fanPowerCtl",
                                  [](Const &c) -> SchemeTable & { return c.tempDiffModeFanPower; },
                                  [](Config &c) -> Config::Row & { return c.fanPowerCtl; }},
                    CustomRowCase{"waterPowerCtl",
                                  [](Const &c) -> SchemeTable & { return c.tempDiffModeWaterPower; },
                                  [](Config &c) -> Config::Row & { return c.waterPowerCtl; }}),
    [](const testing::TestParamInfo<CustomRowCase> &info) { return info.param.name; });

TEST(Const, freshInstancesDoNotShareRows)
{
    // Tests and the process-wide instance must not see each other's edits.
    Const first;
    Const second;
    (*first.powerModeTempers[2])[0] = 99;
    // The first column of this row is 0 in the built-in table, so a 99 here would mean that the
    // two instances point at the same row.
    EXPECT_EQ((*second.powerModeTempers[2])[0], 0);
    // Compares the pointers and not the numbers, since equal contents are expected in separate
    // rows.
    EXPECT_NE(first.powerModeTempers[2], Const::shared().powerModeTempers[2]);
}

// The two tables are meant to be equal but for one cell, row 1 and column 9, where the fan has 59
// and the pump 55. An edit to one table must be repeated in the other or this test fails.
TEST(Const, pumpTableDiffersFromFanTableOnlyInTheHottestAggressiveColumn)
{
    const Const tables;
    for (std::size_t r = 0; r < Const::rowCount; ++r) {
        // ASSERT stops the test here, so the loop below does not index past the end of a short
        // row.
        ASSERT_EQ(tables.tempDiffModeFanPower[r]->size(), Const::columnCount);
        for (std::size_t c = 0; c < Const::columnCount; ++c) {
            const int fan = (*tables.tempDiffModeFanPower[r])[c];
            const int pump = (*tables.tempDiffModeWaterPower[r])[c];
            if (r == 1 && c == 9) {
                EXPECT_EQ(fan, 59);
                EXPECT_EQ(pump, 55);
            } else {
                EXPECT_EQ(fan, pump) << "row " << r << " column " << c;
            }
        }
    }
}

// Codes run from 1 to 4. The neighbours 0 and 5 have no name and give an empty optional, so a
// caller has to handle a code without a name.
TEST(Const, controlKindNamesByCode)
{
    EXPECT_EQ(Const::controlKindName(1), "线性控制");
    EXPECT_EQ(Const::controlKindName(2), "功率控制");
    EXPECT_EQ(Const::controlKindName(3), "拟和制冷");
    EXPECT_EQ(Const::controlKindName(4), "拟和温差");
    EXPECT_FALSE(Const::controlKindName(0).has_value());
    EXPECT_FALSE(Const::controlKindName(5).has_value());
}

// The five tables as the control documentation prints them: band lower edges 10 ... 100 °C across, the safe,
// aggressive and custom schemes down.
struct PrintedTable {
    std::string name;
    std::function<const SchemeTable &(const Const &)> table;
    // Indexed as row, then column, in the same order as the table itself.
    std::array<std::array<int, 10>, 3> rows;
};

class SchemeTablesAsPrinted : public testing::TestWithParam<PrintedTable>
{
};

TEST_P(SchemeTablesAsPrinted, everyCellMatches)
{
    const Const tables;
    // The instance is fresh and no custom row has been installed, so row 2 is compared with its
    // built-in values.
    const SchemeTable &table = GetParam().table(tables);
    for (std::size_t r = 0; r < Const::rowCount; ++r) {
        // A null row has to end the test before the size check dereferences it.
        ASSERT_TRUE(table[r]);
        ASSERT_EQ(table[r]->size(), Const::columnCount) << "row " << r;
        for (std::size_t c = 0; c < Const::columnCount; ++c) {
            // Column 0 is the band from 10 °C and column 9 the one from 100 °C, so a failure at
            // column 8 is reported as the band from 90 °C.
            EXPECT_EQ((*table[r])[c], GetParam().rows[r][c])
                << "row " << r << ", band from " << 10 * (c + 1) << " °C";
        }
    }
}

// Targets rise or stay level with the CPU temperature in four of the tables. tempModeTempers runs
// the other way, from 30 down to 15 in the aggressive row, because it holds plate temperatures,
// where a lower number means more cooling. The additional braces around the rows belong to the
// nested std::array.
INSTANTIATE_TEST_SUITE_P(
    Tables, SchemeTablesAsPrinted,
    testing::Values(PrintedTable{"tempDiffModeTempers",
                                 [](const Const &c) -> const SchemeTable & { return c.tempDiffModeTempers; },
                                 {{{0, 0, 1, 3, 4, 5, 5, 5, 5, 5},
                                   {0, 0, 2, 5, 7, 8, 9, 10, 12, 12},
                                   {0, 0, 2, 5, 7, 8, 9, 9, 9, 9}}}},
                    PrintedTable{"tempModeTempers",
                                 [](const Const &c) -> const SchemeTable & { return c.tempModeTempers; },
                                 {{{30, 30, 30, 28, 27, 25, 25, 25, 25, 25},
                                   {30, 30, 27, 26, 25, 23, 20, 18, 15, 15},
                                   {30, 30, 27, 26, 25, 24, 23, 22, 21, 20}}}},
                    PrintedTable{"powerModeTempers",
                                 [](const Const &c) -> const SchemeTable & { return c.powerModeTempers; },
                                 {{{0, 0, 15, 25, 35, 45, 50, 55, 60, 65},
                                   {0, 0, 15, 25, 35, 50, 65, 75, 85, 90},
                                   {0, 0, 15, 25, 35, 50, 55, 60, 65, 70}}}},
                    PrintedTable{"tempDiffModeFanPower",
                                 [](const Const &c) -> const SchemeTable & { return c.tempDiffModeFanPower; },
                                 {{{0, 35, 42, 42, 42, 42, 42, 42, 42, 42},
                                   {0, 35, 41, 43, 45, 47, 49, 51, 53, 59},
                                   {0, 35, 41, 42, 43, 44, 45, 46, 47, 48}}}},
                    PrintedTable{
                        "tempDiffModeWaterPower",
                        [](const Const &c) -> const SchemeTable & { return c.tempDiffModeWaterPower; },
                        {{{0, 35, 42, 42, 42, 42, 42, 42, 42, 42},
                          {0, 35, 41, 43, 45, 47, 49, 51, 53, 55},
                          {0, 35, 41, 42, 43, 44, 45, 46, 47, 48}}}}),
    [](const testing::TestParamInfo<PrintedTable> &info) { return info.param.name; });

// The names are found by row index, so their order must follow the rows of the tables: safe,
// aggressive, custom.
TEST(Const, schemeNamesInRowOrder)
{
    EXPECT_EQ(Const::schemeNames[0], "安全方案");
    EXPECT_EQ(Const::schemeNames[1], "暴力方案");
    EXPECT_EQ(Const::schemeNames[2], "自定义");
}

} // namespace
