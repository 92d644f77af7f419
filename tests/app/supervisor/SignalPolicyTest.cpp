// The signal floor at its boundaries, and the radio's 0 that is no reading.
#include "app/supervisor/policies/SignalPolicy.h"

#include <gtest/gtest.h>

namespace
{

TEST(SignalPolicy, KeepsAUnitAtOrAboveTheMinimumThatTheScanListedWithAReading)
{
    using Decision = SignalPolicy::Decision;
    struct Case {
        std::optional<int> rssi;
        int minRssi;
        Decision decision;
    };
    const Case cases[] = {
        {-60, -60, Decision::Keep}, // equal to the minimum
        {-59, -60, Decision::Keep},   {-61, -60, Decision::Drop},
        {-100, -100, Decision::Keep}, {-40, -100, Decision::Keep},
        {0, -100, Decision::Drop},                                          // the radio's "no reading"
        {1, -100, Decision::Keep},    {std::nullopt, -100, Decision::Drop}, // not in the last scan
    };
    for (const Case &c : cases) {
        const std::string label = (c.rssi ? std::to_string(*c.rssi) : std::string("none")) + " against " +
                                  std::to_string(c.minRssi);
        EXPECT_EQ(SignalPolicy::decide(c.rssi, c.minRssi), c.decision) << label;
        EXPECT_EQ(SignalPolicy::strongEnough(c.rssi, c.minRssi), c.decision == Decision::Keep) << label;
    }
}

} // namespace
