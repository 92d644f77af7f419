/*
 * Checks how deviceRows() turns the shared device list into rows for drawing. A case supplies the
 * list, the connected name, the minimum strength and the connecting flags; the test calls the
 * function once and compares the flattened rows with the expected ones. The cases share no state,
 * so their order does not matter.
 */
#include "app/models/DeviceRows.h"

#include <gtest/gtest.h>

using namespace devicelist;

namespace
{

using Entry = std::map<std::string, std::string>;

// Entries are string maps, so a case can leave a key out altogether, which differs from giving it
// an empty text.
struct RowCase {
    std::string name;
    std::vector<Entry> list;
    std::string connectedName;
    int minRssi;
    std::map<std::string, bool> connecting;
    // name, rssi, weak, connected, connecting of each row, in order
    std::vector<std::tuple<std::string, int, bool, bool, bool>> rows;
};

class DeviceRowsTable : public testing::TestWithParam<RowCase>
{
};

TEST_P(DeviceRowsTable, drawsTheSharedListAsItStands)
{
    const RowCase &c = GetParam();
    std::vector<std::tuple<std::string, int, bool, bool, bool>> got;
    // Flattening into tuples brings ready comparison and printing; the vectors compare in order,
    // so a dropped, extra or swapped row fails.
    for (const DeviceRow &r : deviceRows(c.list, c.connectedName, c.minRssi, c.connecting)) {
        got.emplace_back(r.name, r.rssi, r.weak, r.connected, r.connecting);
    }
    EXPECT_EQ(got, c.rows);
}

// A strength that is empty or not a number becomes -999, and a row is weak when its strength is
// below the minimum: with a minimum of -80, -80 is strong and -81 is weak. The unknown -999
// follows the same comparison, so a minimum of -1000 makes it strong.
INSTANTIATE_TEST_SUITE_P(
    DeviceList, DeviceRowsTable,
    testing::Values(
        RowCase{"emptyList", {}, "", -100, {}, {}},
        RowCase{"emptyAndMissingNamesLeftOutOneCharacterKept",
                {{{"name", ""}, {"rssi", "-40"}}, {{"rssi", "-41"}}, {{"name", "A"}, {"rssi", "-42"}}},
                "",
                -100,
                {},
                {{"A", -42, false, false, false}}},
        RowCase{"connectedUnitWithoutStrengthShowsUnknownAndDisconnect",
                {{{"name", "ZelvoraSim-3"}, {"rssi", ""}}, {{"name", "ZelvoraSim-0"}, {"rssi", "-60"}}},
                "ZelvoraSim-3",
                -100,
                {},
                {{"ZelvoraSim-3", -999, true, true, false}, {"ZelvoraSim-0", -60, false, false, false}}},
        RowCase{"strengthEqualToMinimumIsStrongBelowIsWeak",
                {{{"name", "a"}, {"rssi", "-80"}},
                 {{"name", "b"}, {"rssi", "-81"}},
                 {{"name", "c"}, {"rssi", "x"}}},
                "",
                -80,
                {},
                {{"a", -80, false, false, false},
                 {"b", -81, true, false, false},
                 {"c", -999, true, false, false}}},
        RowCase{"minimumBelowUnknownShowsUnknownStrong",
                {{{"name", "a"}, {"rssi", ""}}},
                "",
                -1000,
                {},
                {{"a", -999, false, false, false}}},
        RowCase{"connectingFlagsByName",
                {{{"name", "a"}, {"rssi", "-50"}}, {{"name", "b"}, {"rssi", "-50"}}},
                "",
                -100,
                {{"a", true}, {"b", false}},
                {{"a", -50, false, false, true}, {"b", -50, false, false, false}}}),
    [](const testing::TestParamInfo<RowCase> &info) { return info.param.name; });

} // namespace
