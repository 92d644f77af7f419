/*
 * Drives the mode switcher through a table of cases and compares what it returns, sends, records
 * and logs. Each case sets the unit's protocol version and the three configured differences, then
 * makes one call, either by mode or directly by difference type. Version 0 must lead to the old
 * command family and a higher version to the new one, where the recorded mode is one higher than
 * the argument. The commands and logs come from the recording link of the fixture, so no unit is
 * needed.
 */
#include "app/protocol/ModeSwitcher.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/protocol/ProtocolFixture.h"

namespace
{

// Selects the entry point under test. Only switchMode records a mode; the direct call must leave
// lastMode as it was.
enum class Call { switchMode, switchModeAccordingTemperDiff };

struct SwitchCase {
    std::string name;
    int version;
    // An empty optional stands for a difference missing from the configuration, which must stop
    // the command just as a value outside 0 to 255 does.
    std::optional<int> doc, entertainment, expert;
    Call call;
    int argument;
    std::vector<std::string> expectedCommands; // spaced bytes
    int expectedLastMode;
    std::string expectedLog; // a fragment of the one log line expected; "" means no log line
};

// Written to lastMode before the call. No case passes or records -99, so finding it afterwards
// proves that nothing was stored.
constexpr int untouched = -99;
constexpr int intMax = std::numeric_limits<int>::max();

class ModeSwitch : public ProtocolFixture, public testing::WithParamInterface<SwitchCase>
{
};

TEST_P(ModeSwitch, sendsRecordsAndLogs)
{
    const auto &c = GetParam();
    global().fan.version = c.version;
    global().fan.lastMode = untouched;
    setDifferences(c.doc, c.entertainment, c.expert);
    ModeSwitcher switcher(global(), link());

    // The argument means different things to the two calls: on the new protocol, mode 1 and
    // difference type 2 both lead to the 0x82 entertainment command.
    const ModeSwitchOutcome outcome = c.call == Call::switchMode ? switcher.switchMode(c.argument)
                                                                 : switcher.switchModeAccordingTemperDiff(c.argument);
    // The outcome says sent exactly when a command went out; the automatic mode is recorded; everything else
    // is refused with its reason, never reported as done.
    const bool automatic = c.call == Call::switchMode && c.argument == 3;
    if (!c.expectedCommands.empty()) {
        EXPECT_EQ(outcome.kind, ModeSwitchOutcome::Kind::Sent) << outcome.message;
    } else if (automatic) {
        EXPECT_EQ(outcome.kind, ModeSwitchOutcome::Kind::Recorded) << outcome.message;
    } else {
        // A refusal is about the outcome, not about lastMode: the old protocol still records -1
        // for an unknown mode, and a bad difference still leaves the requested mode recorded. The
        // caller must get a message even where no log line is expected.
        EXPECT_FALSE(outcome.done()) << outcome.message;
        EXPECT_FALSE(outcome.message.empty());
        if (!c.expectedLog.empty()) {
            EXPECT_NE(outcome.message.find(c.expectedLog), std::string::npos) << outcome.message;
        }
    }

    std::vector<std::string> expected;
    for (const auto &spaced : c.expectedCommands) {
        expected.push_back(hex(spaced));
    }
    // Compares the whole list, so an extra command fails as surely as a missing or altered one.
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(global().fan.lastMode, c.expectedLastMode);
    if (c.expectedLog.empty()) {
        EXPECT_TRUE(logs.empty()) << logs.front();
    } else {
        // Stops the test here if the count is wrong, because the next line indexes the first
        // entry.
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find(c.expectedLog), std::string::npos) << logs[0];
    }
}

// In the old family the configured difference is byte 6, counted from 0: 00 here for a document
// difference of 0, and 07 in the expert command for 7. The new family carries it in byte 4, so an
// entertainment difference of 12 appears there as 0c.
const char *legacyDoc = "40 00 10 50 0a 00 00 64 32 37 01 02 5a 04 50 06 00";
const char *legacyExpert = "42 00 10 32 06 00 07 64 32 37 01 02 64 04 50 06 00";

// The new protocol records mode + 1, which has no int result for the largest int, so that case
// must be refused before anything is stored. Difference types 0 and 4 lie just outside the
// accepted 1 to 3 and send nothing. The case names become test names, so they must be unique and
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Protocols, ModeSwitch,
    testing::Values(
        // Old protocol (version 0): the 0x40 family, lastMode = mode.
        SwitchCase{"oldDocument", 0, 0, 3, 7, Call::switchMode, 0, {legacyDoc}, 0, ""},
        SwitchCase{"oldEntertainment",
                   0,
                   0,
                   3,
                   7,
                   Call::switchMode,
                   1,
                   {"41 00 10 50 06 00 03 64 32 37 01 02 64 04 50 06 00"},
                   1,
                   ""},
        SwitchCase{"oldExpert", 0, 0, 3, 7, Call::switchMode, 2, {legacyExpert}, 2, ""},
        SwitchCase{"oldAutomaticIsOnlyRecorded", 0, 0, 3, 7, Call::switchMode, 3, {}, 3, ""},
        SwitchCase{"oldUnknownModeIsOnlyRecorded", 0, 0, 3, 7, Call::switchMode, -1, {}, -1, ""},
        SwitchCase{"oldUnsetDifference",
                   0,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   Call::switchMode,
                   1,
                   {},
                   1,
                   "entertainmentModeDifference is unset"},
        SwitchCase{"oldNegativeDifference", 0, -1, 3, 7, Call::switchMode, 0, {}, 0, "docModeDifference -1"},
        SwitchCase{
            "oldDifferenceAbove255", 0, 0, 3, 256, Call::switchMode, 2, {}, 2, "expertModeDifference 256"},
        // New protocol (version above 0): the 0x81-0x83 family, lastMode = mode + 1.
        SwitchCase{"newDocument",
                   3,
                   0,
                   3,
                   7,
                   Call::switchMode,
                   0,
                   {"81 00 02 01 00 02 00 2a 00 00 02 64 00 00 04 00 30"},
                   1,
                   ""},
        SwitchCase{"newEntertainment",
                   5,
                   0,
                   3,
                   7,
                   Call::switchMode,
                   1,
                   {"82 00 02 01 03 02 00 2a 00 00 02 64 00 00 04 00 30"},
                   2,
                   ""},
        SwitchCase{"newExpert",
                   1,
                   0,
                   3,
                   7,
                   Call::switchMode,
                   2,
                   {"83 00 02 01 07 02 00 2a 00 00 02 64 00 00 04 00 30"},
                   3,
                   ""},
        SwitchCase{"newAutomaticIsOnlyRecorded", 3, 0, 3, 7, Call::switchMode, 3, {}, 4, ""},
        SwitchCase{"newUnsetDifference",
                   3,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   Call::switchMode,
                   2,
                   {},
                   3,
                   "expertModeDifference is unset"},
        SwitchCase{
            "newDifferenceAbove255", 3, 300, 3, 7, Call::switchMode, 0, {}, 1, "docModeDifference 300"},
        SwitchCase{"newLargestModeHasNoNumber",
                   3,
                   0,
                   3,
                   7,
                   Call::switchMode,
                   intMax,
                   {},
                   untouched,
                   "mode switch ignored"},
        // Direct calls do not record a mode.
        SwitchCase{"diffTypeEntertainment",
                   3,
                   0,
                   12,
                   7,
                   Call::switchModeAccordingTemperDiff,
                   2,
                   {"82 00 02 01 0c 02 00 2a 00 00 02 64 00 00 04 00 30"},
                   untouched,
                   ""},
        SwitchCase{"diffTypeZero", 3, 0, 3, 7, Call::switchModeAccordingTemperDiff, 0, {}, untouched, ""},
        SwitchCase{"diffTypeFour", 3, 0, 3, 7, Call::switchModeAccordingTemperDiff, 4, {}, untouched, ""}),
    [](const testing::TestParamInfo<SwitchCase> &info) { return info.param.name; });

} // namespace
