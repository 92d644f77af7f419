// Which status updates a quiet run prints: changes a user notices at once, a steady state once a minute.
#include "runner/StatusLineGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Observation = StatusLineGate::Observation;

Observation steady()
{
    Observation o;
    o.mode = "当前模式:自动模式";
    o.connected = true;
    o.temperatures = {50.0, 26.0, 26.0, 23.0, 24.0, 23.0};
    return o;
}

struct GateCase {
    const char *name;
    // The updates after a first printed steady one, 1.5 s apart, and which of them are printed.
    std::vector<Observation> updates;
    std::vector<bool> printed;
};

Observation with(Observation o, std::size_t temperature, std::optional<double> value)
{
    o.temperatures[temperature] = value;
    return o;
}

class StatusLineGateTest : public ::testing::TestWithParam<GateCase>
{
};

TEST_P(StatusLineGateTest, PrintsWhatAUserWouldNotice)
{
    const GateCase &c = GetParam();
    StatusLineGate gate(false);
    std::int64_t now = 0;
    ASSERT_TRUE(gate.pass(steady(), now)) << "the first update is printed";
    std::vector<bool> printed;
    for (const Observation &o : c.updates) {
        now += 1500;
        printed.push_back(gate.pass(o, now));
    }
    EXPECT_EQ(printed, c.printed);
}

Observation otherMode()
{
    Observation o = steady();
    o.mode = "当前模式:文档模式";
    return o;
}

Observation disconnected()
{
    Observation o = steady();
    o.connected = false;
    return o;
}

Observation alerted()
{
    Observation o = steady();
    o.alerts = {"water-hot"};
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineGateTest,
    ::testing::Values(
        GateCase{"SteadyPrintsNothingWithinAMinute", {steady(), steady(), steady()}, {false, false, false}},
        GateCase{"ModeConnectionAndAlertsAtOnce",
                 {otherMode(), otherMode(), disconnected(), alerted(), steady()},
                 {true, false, true, true, true}},
        GateCase{"BelowADegreeIsNoChange", {with(steady(), 0, 50.9), with(steady(), 0, 49.1)}, {false, false}},
        GateCase{"AWholeDegreeIs", {with(steady(), 0, 51.0), with(steady(), 2, 27.0)}, {true, true}},
        // Up a degree is printed; flickering back to the old degree and up again is not; two back is.
        GateCase{"AFlickerOnTheEdgeOfADegreeIsNot",
                 {with(steady(), 1, 27.0), with(steady(), 1, 26.0), with(steady(), 1, 27.0),
                  with(steady(), 1, 26.0), with(steady(), 1, 25.0)},
                 {true, false, false, false, true}},
        GateCase{"GoingOnTheSameWayIs",
                 {with(steady(), 1, 27.0), with(steady(), 1, 28.0), with(steady(), 1, 29.0)},
                 {true, true, true}},
        GateCase{"AReadingThatGoesOrComes", {with(steady(), 0, std::nullopt), steady()}, {true, true}}),
    [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

TEST(StatusLineGate, ASteadyStatePrintsOnceAMinute)
{
    StatusLineGate gate(false);
    int printed = 0;
    // An hour of updates every 1.5 s, plus the first.
    for (std::int64_t now = 0; now <= 3'600'000; now += 1500) {
        printed += gate.pass(steady(), now) ? 1 : 0;
    }
    EXPECT_EQ(printed, 61);
}

TEST(StatusLineGate, EveryUpdateWhenNotQuiet)
{
    StatusLineGate gate(true);
    for (std::int64_t now = 0; now < 10 * 1500; now += 1500) {
        EXPECT_TRUE(gate.pass(steady(), now));
    }
}

} // namespace
