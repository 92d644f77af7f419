// The automatic mode's decisions: which mode the record is taken to run, which controller command goes out
// for each protocol generation, the old protocol's spacing and the no-reading failsafe.
#include "app/supervisor/policies/AutomaticControlPolicy.h"

#include <gtest/gtest.h>

#include <ostream>

// Found by argument-dependent lookup, so a failing case names the commands.
static std::ostream &operator<<(std::ostream &out, AutomaticStep::Kind command)
{
    static const char *const names[] = {"None", "OldAutomatic", "OldFullCooling", "NewAutomatic",
                                        "NewFullCooling"};
    return out << names[static_cast<int>(command)];
}

namespace
{

using Command = AutomaticStep::Kind;

constexpr std::int64_t kNow = 1'000'000;
constexpr std::int64_t kNever = SupervisorState::kNever;
constexpr int kNew = 3; // a new-protocol hardware version
constexpr int kOld = 0;

struct ControlCase {
    const char *name;
    int version;
    int lastMode;
    std::optional<double> cpuTemp;
    bool fullCoolingBefore;
    int missedReadings;
    std::int64_t lastAutoCommandTime;
    Command command;
    bool fullCooling;
    bool fullCoolingBegins;
    bool controllerRan;
};

class AutomaticControlTable : public ::testing::TestWithParam<ControlCase>
{
};

TEST_P(AutomaticControlTable, Decides)
{
    const ControlCase &c = GetParam();
    Fan fan;
    fan.version = c.version;
    fan.lastMode = c.lastMode;
    fan.cpuTemp = c.cpuTemp;
    fan.fullCooling = c.fullCoolingBefore;
    SupervisorState state;
    state.lastAutoCommandTime = c.lastAutoCommandTime;

    const auto decision = AutomaticControlPolicy::decide(fan, c.missedReadings, state, kNow);
    EXPECT_EQ(decision.step.kind, c.command);
    EXPECT_EQ(decision.fullCooling, c.fullCooling);
    EXPECT_EQ(decision.fullCoolingBegins, c.fullCoolingBegins);
    EXPECT_EQ(decision.controllerRan, c.controllerRan);
    // The automatic steps carry the reading the controller works from; full cooling and nothing carry none.
    const bool automatic = c.command == Command::NewAutomatic || c.command == Command::OldAutomatic;
    EXPECT_EQ(decision.step.cpuTemp, automatic ? c.cpuTemp : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomaticControlTable,
    ::testing::Values(
        // New protocol (automatic mode 4): the controller every tick, spacing or not.
        ControlCase{"new_with_a_reading", kNew, 4, 55.0, false, 0, kNow - 1500, Command::NewAutomatic, false,
                    false, true},
        ControlCase{"new_two_missed_readings_sends_nothing", kNew, 4, std::nullopt, false, 2, kNow - 1500,
                    Command::None, false, false, true},
        ControlCase{"new_third_missed_reading_begins_full_cooling", kNew, 4, std::nullopt, false, 3,
                    kNow - 1500, Command::NewFullCooling, true, true, true},
        ControlCase{"new_full_cooling_kept_up", kNew, 4, std::nullopt, true, 3, kNow - 1500,
                    Command::NewFullCooling, true, false, true},
        ControlCase{"new_full_cooling_chosen_with_the_mode_holds", kNew, 4, std::nullopt, true, 1,
                    kNow - 1500, Command::NewFullCooling, true, false, true},
        ControlCase{"new_reading_with_three_missed_before_is_a_reading", kNew, 4, 55.0, false, 3, kNow - 1500,
                    Command::NewAutomatic, false, false, true},
        // Not the automatic mode: nothing, and full cooling ends.
        ControlCase{"new_document_mode", kNew, 1, 55.0, false, 0, kNever, Command::None, false, false, false},
        ControlCase{"new_mode_3_is_not_automatic", kNew, 3, 55.0, false, 0, kNever, Command::None, false,
                    false, false},
        ControlCase{"new_leaving_the_mode_ends_full_cooling", kNew, 1, std::nullopt, true, 3, kNever,
                    Command::None, false, false, false},
        ControlCase{"old_mode_4_is_not_automatic", kOld, 4, 55.0, false, 0, kNever, Command::None, false,
                    false, false},
        // Old protocol (automatic mode 3): a switch only more than 5 whole seconds after the last.
        ControlCase{"old_never_switched", kOld, 3, 70.0, false, 0, kNever, Command::OldAutomatic, false,
                    false, true},
        ControlCase{"old_5999ms_after_the_last_switch", kOld, 3, 70.0, false, 0, kNow - 5999, Command::None,
                    false, false, false},
        ControlCase{"old_6s_after_the_last_switch", kOld, 3, 70.0, false, 0, kNow - 6000,
                    Command::OldAutomatic, false, false, true},
        ControlCase{"old_third_missed_reading_when_due", kOld, 3, std::nullopt, false, 3, kNow - 6000,
                    Command::OldFullCooling, true, true, true},
        // The failsafe engages at once; the expert switch waits for the spacing.
        ControlCase{"old_third_missed_reading_within_the_spacing", kOld, 3, std::nullopt, false, 3,
                    kNow - 4500, Command::None, true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct ModeCase {
    const char *name;
    std::optional<int> lastMode;
    bool autoModeRestart;
    bool holdOn;
    std::optional<AutomaticControlPolicy::WakeMode> wakeMode;
    const char *connectedName;
    int fanVersion;
    std::optional<int> mode;
    std::optional<int> version;
};

class ModeToRunTable : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(ModeToRunTable, Chooses)
{
    const ModeCase &c = GetParam();
    Fan fan;
    fan.version = c.fanVersion;
    const auto choice = AutomaticControlPolicy::modeToRun({c.lastMode, c.autoModeRestart}, c.holdOn,
                                                          c.wakeMode, c.connectedName, fan);
    EXPECT_EQ(choice.lastMode, c.mode);
    EXPECT_EQ(choice.version, c.version);
}

const AutomaticControlPolicy::WakeMode kWokeNew{"ZelvoraSim-3", 4, 3};
const AutomaticControlPolicy::WakeMode kWokeOld{"ZelvoraSim-0", 3, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeToRunTable,
    ::testing::Values(
        ModeCase{"nothing_to_restore", std::nullopt, true, false, std::nullopt, "ZelvoraSim-3", kNew, {}, {}},
        ModeCase{"remembered_mode_restarted", 4, true, false, std::nullopt, "ZelvoraSim-3", kNew, 4, {}},
        ModeCase{
            "remembered_mode_without_restart", 4, false, false, std::nullopt, "ZelvoraSim-3", kNew, {}, {}},
        ModeCase{"held_unit_keeps_its_mode", 4, true, true, kWokeNew, "ZelvoraSim-3", kNew, {}, {}},
        ModeCase{"restart_before_the_wake_mode", 4, true, false, kWokeNew, "ZelvoraSim-3", kNew, 4, {}},
        // The automatic mode remembered from a unit of one protocol is restored as the other's automatic mode
        // on a unit of the other.
        ModeCase{"remembered_new_mode_on_an_old_unit", 4, true, false, std::nullopt, "ZelvoraSim-0", kOld, 3, {}},
        ModeCase{"remembered_old_mode_on_a_new_unit", 3, true, false, std::nullopt, "ZelvoraSim-3", kNew, 4, {}},
        ModeCase{"wake_mode_on_a_unit_that_still_reports_its_version",
                 std::nullopt,
                 false,
                 false,
                 kWokeNew,
                 "ZelvoraSim-3",
                 kNew,
                 4,
                 {}},
        // The link went down with the sleep and took the reported version with it: the one before the sleep
        // comes back too, so the new protocol's automatic mode 4 is read as automatic again.
        ModeCase{"wake_mode_after_the_version_was_lost", std::nullopt, false, false, kWokeNew, "ZelvoraSim-3",
                 kOld, 4, 3},
        ModeCase{"wake_mode_of_an_old_protocol_unit", std::nullopt, false, false, kWokeOld, "ZelvoraSim-0",
                 kOld, 3, 0},
        ModeCase{
            "wake_mode_of_another_unit", std::nullopt, false, false, kWokeNew, "ZelvoraSim-0", kOld, {}, {}},
        ModeCase{"held_unit_ignores_the_wake_mode",
                 std::nullopt,
                 false,
                 true,
                 kWokeNew,
                 "ZelvoraSim-3",
                 kOld,
                 {},
                 {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
