/*
 * Pins the exact text of the commands that Commands builds, one table row per call. Each row holds
 * a deferred call and the bytes it must give, or nullopt where the arguments must be refused. The
 * spaced bytes go through the fixture's hex before they are compared, so the table stays readable.
 */
#include "app/protocol/Commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/unit/Algorithm.h"
#include "tests/app/protocol/ProtocolFixture.h"

namespace
{

// The values differ from one another so that a swapped field shows up in the bytes: controlType 1
// and coolingValue 5 give 01 05, the water fields give 01 50 1e and 300 as 01 2c with the high
// byte first, and the fan gives 02 followed by 60 as 00 3c.
Algorithm linearPump()
{
    Algorithm a;
    a.waterKind = 1;
    a.waterMax = 80;
    a.waterMin = 30;
    a.waterValue = 300;
    a.fanKind = 2;
    a.fanValue = 60;
    a.controlType = 1;
    a.coolingValue = 5;
    return a;
}

struct CommandCase {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::function<std::optional<std::string>()> build;
    std::optional<std::string> expected; // spaced bytes; empty: no command
};

class CommandText : public testing::TestWithParam<CommandCase>
{
};

TEST_P(CommandText, isByteExact)
{
    const auto &c = GetParam();
    const auto text = c.build();
    if (!c.expected) {
        // The message is evaluated only when the check fails, and then text has a value, so the
        // dereference is valid.
        EXPECT_FALSE(text.has_value()) << *text;
        return;
    }
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, hex(*c.expected));
}

// Out-of-range values are handled in two ways. legacyModeCommand and modeDiffCommand return no
// command for a difference above one byte, so 255 gives ff and 256 gives nothing. autoModeCommand
// clamps instead: -5 becomes 00, and 300 and 256 both become ff. The read command starts with 80
// plus the type, and type 4 is refused; 84 is the first byte of the auto mode command.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandText,
    testing::Values(
        CommandCase{"powerRead", [] { return Commands::powerReadCommand(); }, "4e 00 01 01"},
        CommandCase{"algorithmReadDocument", [] { return Commands::algorithmReadCommand(1); }, "81 00 00"},
        CommandCase{"algorithmReadExpert", [] { return Commands::algorithmReadCommand(3); }, "83 00 00"},
        CommandCase{"algorithmReadUnknownType", [] { return Commands::algorithmReadCommand(4); },
                    std::nullopt},
        CommandCase{"algorithmWriteDefaults", [] { return Commands::algorithmWriteCommand(2, Algorithm{}); },
                    "82 00 03 01 00 02 00 00 00 00 02 00 00 00 00 00 00 00 00 00"},
        CommandCase{"algorithmWriteLinearPump",
                    [] { return Commands::algorithmWriteCommand(3, linearPump()); },
                    "83 00 03 01 05 01 50 1e 01 2c 02 00 3c 00 00 00 00 00 00 00"},
        CommandCase{"legacyTwelveIsTwoCharacters", [] { return Commands::legacyModeCommand(1, 12); },
                    "41 00 10 50 06 00 0c 64 32 37 01 02 64 04 50 06 00"},
        CommandCase{"legacyDifference255", [] { return Commands::legacyModeCommand(0, 255); },
                    "40 00 10 50 0a 00 ff 64 32 37 01 02 5a 04 50 06 00"},
        CommandCase{"legacyDifference256", [] { return Commands::legacyModeCommand(0, 256); }, std::nullopt},
        CommandCase{"legacyNegative", [] { return Commands::legacyModeCommand(2, -1); }, std::nullopt},
        CommandCase{"legacyUnknownMode", [] { return Commands::legacyModeCommand(3, 5); }, std::nullopt},
        CommandCase{"modeDiffExpert", [] { return Commands::modeDiffCommand(3, 7); },
                    "83 00 02 01 07 02 00 2a 00 00 02 64 00 00 04 00 30"},
        CommandCase{"modeDiffAbove255", [] { return Commands::modeDiffCommand(1, 300); }, std::nullopt},
        CommandCase{"modeDiffTypeZero", [] { return Commands::modeDiffCommand(0, 3); }, std::nullopt},
        CommandCase{"autoMode", [] { return Commands::autoModeCommand(1, 7, 42, 45); },
                    "84 00 02 01 07 02 00 2a 00 00 02 00 2d 00 00 04 00 1e 00 00"},
        CommandCase{"autoModeClampsNegativeAndLarge",
                    [] { return Commands::autoModeCommand(3, -5, 300, 256); },
                    "84 00 02 03 00 02 00 ff 00 00 02 00 ff 00 00 04 00 1e 00 00"},
        CommandCase{"standby", [] { return Commands::standbyCommand(); }, "60 00 01 88"},
        CommandCase{"factoryReset", [] { return Commands::factoryResetCommand(); }, "a2 00 01"}),
    [](const testing::TestParamInfo<CommandCase> &info) { return info.param.name; });

} // namespace
