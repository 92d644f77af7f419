// The signal floor at its boundaries, and the radio's 0 that is no reading: it never connects a unit, and it
// never drops the connected one (only a measured weak signal does).
#include "app/supervisor/policies/SignalPolicy.h"

#include <gtest/gtest.h>

namespace
{

TEST(SignalPolicy, ConnectsOnlyAMeasuredStrongUnitAndDropsOnlyAMeasuredWeakOne)
{
    using Decision = SignalPolicy::Decision;
    struct Case {
        std::optional<int> rssi;
        int minRssi;
        Decision decision; // for the connected unit
        bool connects;
    };
    const Case cases[] = {
        {-60, -60, Decision::Keep, true}, // equal to the minimum
        {-59, -60, Decision::Keep, true},
        {-61, -60, Decision::Drop, false},
        {-100, -100, Decision::Keep, true},
        {-40, -100, Decision::Keep, true},
        {-101, -100, Decision::Drop, false},
        {0, -100, Decision::Keep, false}, // the radio's "no reading"
        {0, -60, Decision::Keep, false},
        {1, -100, Decision::Keep, true},
        {std::nullopt, -100, Decision::Keep, false}, // not in the last scan (a connected unit does not advertise)
        {std::nullopt, -60, Decision::Keep, false},
    };
    for (const Case &c : cases) {
        const std::string label = (c.rssi ? std::to_string(*c.rssi) : std::string("none")) + " against " +
                                  std::to_string(c.minRssi);
        EXPECT_EQ(SignalPolicy::decide(c.rssi, c.minRssi), c.decision) << label;
        EXPECT_EQ(SignalPolicy::strongEnough(c.rssi, c.minRssi), c.connects) << label;
    }
}

} // namespace
