/*
 * Checks how a CPU temperature picks a column from a row of values. Each case gives a temperature,
 * a row and the value wanted, and one parameterized test passes them to both controller functions,
 * which must agree. From 10 up to 100 degrees each ten-degree band has its own column; readings
 * below 10, at or above 100, infinite or not a number go to column 9. A row too short for the
 * chosen column gives no value.
 */
#include "app/protocol/AutoModeController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

struct BandCase {
    std::string name;
    double cpuTemp;
    std::vector<int> row;
    // Unset when the row has no entry at the chosen column: with shortRow, 55.0 picks column 4 and
    // gives 104, but 65.0 needs column 5 and gives nothing.
    std::optional<int> expected;
};

// Entry i is 100 + i, so the expected value names the column.
const std::vector<int> fullRow{100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
const std::vector<int> shortRow{100, 101, 102, 103, 104};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

class CpuRange : public testing::TestWithParam<BandCase>
{
};

TEST_P(CpuRange, selectsTheBandColumn)
{
    const auto &c = GetParam();
    EXPECT_EQ(AutoModeController::calcCpuRangeValue(c.cpuTemp, c.row), c.expected);
    EXPECT_EQ(AutoModeController::calcWaterAndFanOfCpuRangeValue(c.cpuTemp, c.row), c.expected);
}

// The edges show that a band includes its lower bound and excludes its upper one: 19.999 still
// gives 100, while 20.0 gives 101.
INSTANTIATE_TEST_SUITE_P(
    Edges, CpuRange,
    testing::Values(
        BandCase{"justBelowTen", 9.999, fullRow, 109}, BandCase{"tenStartsFirstBand", 10.0, fullRow, 100},
        BandCase{"justBelowTwenty", 19.999, fullRow, 100},
        BandCase{"twentyStartsSecondBand", 20.0, fullRow, 101}, BandCase{"fiftyFive", 55.0, fullRow, 104},
        BandCase{"ninety", 90.0, fullRow, 108}, BandCase{"justBelowHundred", 99.999, fullRow, 108},
        BandCase{"hundred", 100.0, fullRow, 109}, BandCase{"hundredTwenty", 120.0, fullRow, 109},
        BandCase{"five", 5.0, fullRow, 109}, BandCase{"zeroBeforeFirstReading", 0.0, fullRow, 109},
        BandCase{"negative", -40.0, fullRow, 109}, BandCase{"notANumber", nan, fullRow, 109},
        BandCase{"plusInfinity", inf, fullRow, 109}, BandCase{"minusInfinity", -inf, fullRow, 109},
        BandCase{"shortRowPresentColumn", 55.0, shortRow, 104},
        BandCase{"shortRowMissingColumn", 65.0, shortRow, std::nullopt},
        BandCase{"shortRowBelowTen", 5.0, shortRow, std::nullopt},
        BandCase{"shortRowNotANumber", nan, shortRow, std::nullopt},
        BandCase{"emptyRow", 35.0, {}, std::nullopt}),
    [](const testing::TestParamInfo<BandCase> &info) { return info.param.name; });

} // namespace
