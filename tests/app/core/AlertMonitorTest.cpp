// The alert rules tick by tick on a manual clock: the 30 s before a unit counts as lost and its back notice,
// one notice per episode, the minute between two notices of one condition, the water's 2 °C hysteresis, two
// silence drops within ten minutes, the switches, and silence about what is not known at start-up.
#include "app/core/AlertMonitor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Sits in the global namespace because gtest finds a printer by argument-dependent lookup, which
// for a type nested in AlertMonitor searches the namespace around that class. Moved into the
// unnamed namespace below, it would no longer be found, and a failed comparison of notices would
// print without names.
static std::ostream &operator<<(std::ostream &out, const AlertMonitor::Notice &notice)
{
    return out << alertName(notice.alert) << (notice.raised ? " raised" : " back");
}

namespace
{

using Notice = AlertMonitor::Notice;
using Observation = AlertMonitor::Observation;

// The remembered unit connected and reporting a cool, dry state.
Observation connected()
{
    // Fields not set here keep Observation's defaults, so the helpers below change one thing at a
    // time. 30.0 stays under the lowest point at which a scenario clears the water alert, 33.0, so
    // the water adds no notice of its own.
    Observation o;
    o.unitExpected = true;
    o.connected = true;
    o.waterTemperature = 30.0;
    return o;
}

// The remembered unit gone while the supervisor looks for it.
Observation missing()
{
    Observation o;
    o.unitExpected = true;
    return o;
}

Observation withWater(double celsius)
{
    Observation o = connected();
    o.waterTemperature = celsius;
    return o;
}

Observation fullCooling(bool on = true)
{
    Observation o = connected();
    o.fullCooling = on;
    return o;
}

Observation condensation(bool on = true)
{
    Observation o = connected();
    o.condensationRisk = on;
    return o;
}

// The count is a running total, not the drops of one tick: repeating drops(2) on a later tick
// reports nothing new, and going from 0 to 2 stands for two drops at once.
Observation drops(int count)
{
    Observation o = connected();
    o.silenceDrops = count;
    return o;
}

// The scenarios fill this by position, so the order of the fields is part of the table: inserting
// one in the middle shifts each value after it. Trailing fields can be left out and take the
// defaults below.
struct Step {
    std::int64_t at;
    Observation observation;
    // Compared on every step, so leaving it out demands that the tick tells nothing.
    std::vector<Notice> notices = {};
    // Checked when not empty, or when `none` says nothing is active.
    std::vector<Alert> active = {};
    // Tells an intended empty list apart from an omitted one: {1'000, missing()} leaves the active
    // alerts unchecked, while {1'000, missing(), {}, {}, true} requires that there are none.
    bool none = false;
    // Handed over anew on each tick and not carried along by the test, so a step that omits it
    // runs with the defaults; the 35.0 scenario therefore repeats its threshold in all three
    // steps.
    AlertMonitor::Switches switches = {};
};

// The name also becomes part of the gtest name, so it has to be unique in the table and made of
// letters, digits and underscores.
struct Scenario {
    const char *name;
    std::vector<Step> steps;
};

std::ostream &operator<<(std::ostream &out, const Scenario &scenario)
{
    return out << scenario.name;
}

constexpr Notice raised(Alert alert)
{
    return {alert, true};
}

AlertMonitor::Switches without(Alert alert)
{
    AlertMonitor::Switches switches;
    switches.enabled[alertIndex(alert)] = false;
    return switches;
}

AlertMonitor::Switches waterThreshold(double celsius)
{
    AlertMonitor::Switches switches;
    switches.waterThreshold = celsius;
    return switches;
}

class AlertRules : public ::testing::TestWithParam<Scenario>
{
};

// One monitor lives through the whole scenario, so each step builds on the state left by the ones
// before, and the steps have to stand in rising time order.
TEST_P(AlertRules, TellsWhatIsDue)
{
    std::int64_t now = 0;
    // The clock is a lambda reading the local by reference; now is declared first and so outlives
    // the monitor.
    AlertMonitor monitor([&now] { return now; });
    for (const Step &step : GetParam().steps) {
        now = step.at;
        const std::vector<Notice> notices = monitor.observe(step.observation, step.switches);
        EXPECT_EQ(notices, step.notices) << "at " << step.at << " ms";
        if (!step.active.empty() || step.none) {
            EXPECT_EQ(monitor.activeAlerts(), step.active) << "at " << step.at << " ms";
        }
    }
}

const Alert kLost = Alert::UnitLost;

// The times sit on both sides of each limit. A loss runs from the first tick without the unit:
// gone at 1'000, silent at 30'999, told at 31'000. The minute runs from the last notice: raised at
// 31'000, the back notice still waits at 90'999 and comes at 91'000. Water at 40.0 is not above
// 40; once hot, it stays active at 38.5 and clears at 38.0. Silence drops at 10'000 and 610'000
// are exactly 600'000 ms apart and count together, while 610'001 is too late.
INSTANTIATE_TEST_SUITE_P(
    AlertMonitor, AlertRules,
    ::testing::Values(
        Scenario{"start_up_without_the_unit_is_not_a_loss",
                 {{0, missing(), {}, {}, true}, {31'000, missing(), {}, {}, true},
                  {600'000, missing(), {}, {}, true}}},
        Scenario{"start_up_with_nothing_reported_is_quiet",
                 {{0, Observation{}, {}, {}, true}, {1'500, connected(), {}, {}, true}}},
        Scenario{"lost_after_30_s_and_back_once",
                 {{0, connected()},
                  {1'000, missing(), {}, {}, true},
                  {30'999, missing(), {}, {}, true},
                  {31'000, missing(), {raised(kLost)}, {kLost}},
                  {32'500, missing(), {}, {kLost}},
                  {100'000, connected(), {{kLost, false}}, {}, true},
                  {101'500, connected(), {}, {}, true}}},
        Scenario{"back_within_30_s_says_nothing",
                 {{0, connected()}, {1'000, missing()}, {30'000, missing()}, {31'000, connected(), {}, {}, true},
                  {200'000, connected(), {}, {}, true}}},
        Scenario{"back_notice_waits_out_the_minute",
                 {{0, connected()},
                  {1'000, missing()},
                  {31'000, missing(), {raised(kLost)}},
                  {40'000, connected(), {}, {}, true},
                  {90'999, connected()},
                  {91'000, connected(), {{kLost, false}}}}},
        Scenario{"gone_again_before_the_back_notice_stays_one_loss",
                 {{0, connected()},
                  {1'000, missing()},
                  {31'000, missing(), {raised(kLost)}},
                  {40'000, connected()},
                  {50'000, missing()},
                  {80'000, missing(), {}, {kLost}},
                  {200'000, connected(), {{kLost, false}}}}},
        Scenario{"standby_or_auto_connect_off_is_no_loss",
                 {{0, connected()}, {1'000, Observation{}}, {100'000, Observation{}, {}, {}, true}}},
        Scenario{"taken_out_of_our_hands_after_the_notice_brings_no_back_notice",
                 {{0, connected()},
                  {1'000, missing()},
                  {31'000, missing(), {raised(kLost)}},
                  {35'000, Observation{}, {}, {}, true},
                  {200'000, connected(), {}, {}, true}}},
        Scenario{"no_cpu_reading_once_per_episode",
                 {{0, fullCooling(), {raised(Alert::NoCpuReading)}, {Alert::NoCpuReading}},
                  {1'500, fullCooling(), {}, {Alert::NoCpuReading}},
                  {500'000, fullCooling(), {}, {Alert::NoCpuReading}},
                  {501'500, fullCooling(false), {}, {}, true},
                  {700'000, fullCooling(), {raised(Alert::NoCpuReading)}}}},
        Scenario{"a_new_episode_within_the_minute_is_told_when_it_is_over",
                 {{0, fullCooling(), {raised(Alert::NoCpuReading)}},
                  {10'000, fullCooling(false)},
                  {20'000, fullCooling(), {}, {Alert::NoCpuReading}},
                  {59'999, fullCooling()},
                  {60'000, fullCooling(), {raised(Alert::NoCpuReading)}},
                  {61'500, fullCooling()}}},
        Scenario{"an_episode_over_within_the_minute_is_never_told",
                 {{0, condensation(), {raised(Alert::Condensation)}},
                  {3'000, condensation(false)},
                  {4'500, condensation()},
                  {6'000, condensation(false)},
                  {60'000, condensation(false), {}, {}, true},
                  {61'500, condensation(), {raised(Alert::Condensation)}, {Alert::Condensation}}}},
        Scenario{"water_hot_above_the_threshold_cleared_2_degrees_below",
                 {{0, withWater(40.0), {}, {}, true},
                  {1'500, withWater(41.0), {raised(Alert::WaterHot)}, {Alert::WaterHot}},
                  {3'000, withWater(39.0), {}, {Alert::WaterHot}},
                  {70'000, withWater(41.0), {}, {Alert::WaterHot}},
                  {71'500, withWater(38.5), {}, {Alert::WaterHot}},
                  {73'000, withWater(38.0), {}, {}, true},
                  {74'500, withWater(41.0), {raised(Alert::WaterHot)}}}},
        Scenario{"water_threshold_is_the_users",
                 {{0, withWater(36.0), {raised(Alert::WaterHot)}, {Alert::WaterHot}, false, waterThreshold(35.0)},
                  {1'500, withWater(33.5), {}, {Alert::WaterHot}, false, waterThreshold(35.0)},
                  {3'000, withWater(33.0), {}, {}, true, waterThreshold(35.0)}}},
        Scenario{"water_without_a_reading_is_not_hot",
                 {{0, withWater(45.0), {raised(Alert::WaterHot)}}, {1'500, missing(), {}, {}, true}}},
        Scenario{"two_silence_drops_within_ten_minutes",
                 {{0, drops(0)},
                  {10'000, drops(1), {}, {}, true},
                  {610'000, drops(2), {raised(Alert::UnitSilent)}, {Alert::UnitSilent}},
                  {611'500, drops(2), {}, {}, true}}},
        Scenario{"silence_drops_further_apart_say_nothing",
                 {{0, drops(0)}, {10'000, drops(1)}, {610'001, drops(2), {}, {}, true}}},
        Scenario{"two_drops_seen_on_one_tick_count_as_two",
                 {{0, drops(0)}, {1'500, drops(2), {raised(Alert::UnitSilent)}}}},
        Scenario{"a_switched_off_alert_is_neither_told_nor_active",
                 {{0, fullCooling(), {}, {}, true, without(Alert::NoCpuReading)},
                  {1'500, fullCooling(), {raised(Alert::NoCpuReading)}, {Alert::NoCpuReading}}}},
        Scenario{"switching_the_unit_lost_alert_off_forgets_the_loss",
                 {{0, connected()},
                  {1'000, missing()},
                  {31'000, missing(), {raised(kLost)}},
                  {32'500, missing(), {}, {}, true, without(kLost)},
                  {200'000, connected(), {}, {}, true}}},
        Scenario{"conditions_together_in_their_order",
                 {{0, [] {
                       // All three conditions start on one tick. The expected lists are vectors
                       // compared in sequence, so the order of the notices and of the active
                       // alerts is checked too; 50.0 is well above the default threshold of 40.
                       Observation o = withWater(50.0);
                       o.fullCooling = true;
                       o.condensationRisk = true;
                       return o;
                   }(),
                   {raised(Alert::NoCpuReading), raised(Alert::Condensation), raised(Alert::WaterHot)},
                   {Alert::NoCpuReading, Alert::Condensation, Alert::WaterHot}}}}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

// Step relies on these defaults wherever a scenario names no switches.
TEST(AlertMonitor, DefaultsAreAllOnAtForty)
{
    const AlertMonitor::Switches switches;
    for (const Alert alert : kAlerts) {
        EXPECT_TRUE(switches.on(alert)) << alertName(alert);
    }
    EXPECT_EQ(switches.waterThreshold, 40.0);
}

} // namespace
