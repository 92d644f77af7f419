// The reconnect decisions case by case: the hold-off, the scan spacing, the hold and the signal floor, each
// at its boundary.
#include "app/supervisor/policies/ReconnectPolicy.h"

#include <gtest/gtest.h>

#include <ostream>

// Found by argument-dependent lookup, so a failing case names the actions.
static std::ostream &operator<<(std::ostream &out, ReconnectPolicy::Action action)
{
    // Indexed by the enumerator's numeric value, so the entries must stand in the same order as
    // ReconnectPolicy::Action. When an enumerator is added or moved, change this list with it, or
    // a failing case prints the wrong name or reads past the end.
    static const char *const names[] = {"HoldOff", "Connected",       "Off",  "Connect",
                                        "Refuse",  "RefuseAndRescan", "Scan", "Wait"};
    return out << names[static_cast<int>(action)];
}

namespace
{

using Action = ReconnectPolicy::Action;

// A fixed clock in milliseconds. The policy takes the time as an argument, so a case reaches an
// exact boundary by subtracting from this value instead of waiting. It is large enough that the
// oldest moment used, kNow - 10000, is still positive.
constexpr std::int64_t kNow = 1'000'000;
// Stands for "has not happened": the cases expect it to cause no hold-off, to leave a scan due and
// to give no wake grace.
constexpr std::int64_t kNever = SupervisorState::kNever;

// By default: the remembered unit, not connected, listed at -40 dBm; disconnected and scanned long ago.
struct ReconnectCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    // The rows use designated initializers, which must follow the declaration order, so moving a
    // field here means reordering the rows that set it.
    bool autoConnect = true;
    const char *autoName = "ZelvoraSim-3";
    bool connected = false;
    bool scanListEmpty = false;
    // Empty means the unit is not in the scan list. A reading of 0 would pass a plain comparison
    // with the -100 floor, yet the table expects it to be refused like a missing one.
    std::optional<int> strength = -40;
    // Low enough that the default -40 passes, so the floor matters only in rows that raise it.
    int minRssi = -100;
    bool holdOn = false;
    std::int64_t lastDisconnectTime = kNever;
    std::int64_t lastScanTime = kNever;
    // Has no default on purpose of the table: a row that omits it would silently expect the
    // enumerator with value zero.
    Action action;
    // Stays 0 except in the HoldOff rows, which checks that other decisions report no countdown.
    std::int64_t secondsLeft = 0;
};

class ReconnectPolicyTable : public ::testing::TestWithParam<ReconnectCase>
{
};

TEST_P(ReconnectPolicyTable, Decides)
{
    const ReconnectCase &c = GetParam();
    ReconnectPolicy::Situation situation;
    situation.autoConnect = c.autoConnect;
    situation.autoName = c.autoName;
    situation.connected = c.connected;
    situation.scanListEmpty = c.scanListEmpty;
    situation.strength = c.strength;
    situation.minRssi = c.minRssi;
    // Fields not set below keep the defaults of SupervisorState.
    SupervisorState state;
    state.holdOn = c.holdOn;
    state.lastDisconnectTime = c.lastDisconnectTime;
    state.lastScanTime = c.lastScanTime;

    const ReconnectPolicy::Decision decision = ReconnectPolicy::decide(situation, state, kNow);
    // EXPECT rather than ASSERT, so one run reports a mismatch in the action, the countdown and
    // the name together.
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.secondsLeft, c.secondsLeft);
    // Only Connect carries a unit name; for the other actions the name must come back empty.
    EXPECT_EQ(decision.name, c.action == Action::Connect ? std::string(c.autoName) : std::string());
}

// Ages count in whole seconds, rounded down. After 4999 ms, 4 seconds have passed and 5 - 4 = 1 is
// left; at 5000 ms the hold-off is over. A scan needs more than 5, so 5999 ms counts as 5 and
// waits, while 6000 ms counts as 6 and scans. Several rows also fix the order of the checks: the
// hold-off comes before an existing connection, a connection before the auto-connect switch, and
// an empty list is scanned before the hold is considered.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReconnectPolicyTable,
    ::testing::Values(
        ReconnectCase{.name = "in_range_connects", .action = Action::Connect},
        // The hold-off: 5 whole seconds since the disconnection.
        ReconnectCase{.name = "hold_off_just_disconnected",
                      .lastDisconnectTime = kNow,
                      .action = Action::HoldOff,
                      .secondsLeft = 5},
        ReconnectCase{.name = "hold_off_4999ms_is_4_whole_seconds",
                      .lastDisconnectTime = kNow - 4999,
                      .action = Action::HoldOff,
                      .secondsLeft = 1},
        ReconnectCase{
            .name = "hold_off_over_at_5s", .lastDisconnectTime = kNow - 5000, .action = Action::Connect},
        ReconnectCase{
            .name = "hold_off_over_at_6s", .lastDisconnectTime = kNow - 6000, .action = Action::Connect},
        ReconnectCase{.name = "hold_off_ends_the_tick_of_a_connected_unit",
                      .connected = true,
                      .lastDisconnectTime = kNow - 1000,
                      .action = Action::HoldOff,
                      .secondsLeft = 4},
        ReconnectCase{.name = "no_hold_off_without_auto_connect",
                      .autoConnect = false,
                      .lastDisconnectTime = kNow,
                      .action = Action::Off},
        ReconnectCase{.name = "no_hold_off_without_a_remembered_unit",
                      .autoName = "",
                      .strength = std::nullopt,
                      .lastDisconnectTime = kNow,
                      .lastScanTime = kNow,
                      .action = Action::Refuse},
        ReconnectCase{.name = "connected_goes_on",
                      .connected = true,
                      .strength = -90,
                      .minRssi = -60,
                      .action = Action::Connected},
        ReconnectCase{.name = "connected_without_auto_connect_goes_on",
                      .autoConnect = false,
                      .connected = true,
                      .action = Action::Connected},
        ReconnectCase{.name = "auto_connect_off", .autoConnect = false, .action = Action::Off},
        // The signal floor.
        ReconnectCase{.name = "strength_at_the_minimum_connects",
                      .strength = -60,
                      .minRssi = -60,
                      .action = Action::Connect},
        ReconnectCase{.name = "strength_one_below_the_minimum_rescans",
                      .strength = -61,
                      .minRssi = -60,
                      .action = Action::RefuseAndRescan},
        ReconnectCase{
            .name = "strength_zero_is_no_reading", .strength = 0, .action = Action::RefuseAndRescan},
        ReconnectCase{
            .name = "unlisted_unit_rescans", .strength = std::nullopt, .action = Action::RefuseAndRescan},
        // The hold: no connection, and no scan for a fresh strength either.
        ReconnectCase{.name = "held_unit_in_range_is_left", .holdOn = true, .action = Action::Refuse},
        // Scans more than 5 whole seconds apart.
        ReconnectCase{.name = "weak_unit_scanned_5999ms_ago_waits",
                      .strength = -70,
                      .minRssi = -60,
                      .lastScanTime = kNow - 5999,
                      .action = Action::Refuse},
        ReconnectCase{.name = "weak_unit_scanned_6s_ago_rescans",
                      .strength = -70,
                      .minRssi = -60,
                      .lastScanTime = kNow - 6000,
                      .action = Action::RefuseAndRescan},
        ReconnectCase{.name = "empty_list_scanned_5999ms_ago_waits",
                      .scanListEmpty = true,
                      .strength = std::nullopt,
                      .lastScanTime = kNow - 5999,
                      .action = Action::Wait},
        ReconnectCase{.name = "empty_list_scanned_6s_ago_scans",
                      .scanListEmpty = true,
                      .strength = std::nullopt,
                      .lastScanTime = kNow - 6000,
                      .action = Action::Scan},
        ReconnectCase{.name = "empty_list_is_scanned_even_when_held",
                      .scanListEmpty = true,
                      .strength = std::nullopt,
                      .holdOn = true,
                      .action = Action::Scan}),
    [](const auto &info) { return std::string(info.param.name); });

// The grace also counts whole seconds: 9999 ms is 9 and still within, 10000 ms is 10 and outside.
// Without a recorded wake there is no grace.
TEST(ReconnectPolicyWakeGrace, LastsTenWholeSecondsAfterTheWake)
{
    struct Case {
        std::int64_t wokeAt;
        bool within;
    };
    for (const Case c :
         {Case{kNow, true}, Case{kNow - 9999, true}, Case{kNow - 10000, false}, Case{kNever, false}}) {
        // The cases share this one line, so the printed difference tells which of them failed.
        EXPECT_EQ(ReconnectPolicy::withinWakeGrace(c.wokeAt, kNow), c.within) << kNow - c.wokeAt << " ms";
    }
}

} // namespace
