// One simulated hour of the whole headless system in automatic mode with every fault of the schedule:
// control never pauses while the unit is connected and reporting, every fault is recovered from within the
// supervisor's delays, the silence watchdog keeps its 10 s, and nothing stored is lost. The 24-hour run with
// the heap figures is bench/soak/run.sh.
#include "tests/soak/SoakRun.h"

#include "tests/fakes/FreshProcess.h"

#include <gtest/gtest.h>

namespace
{

TEST(SoakTest, OneHourOfFaultsInAutomaticMode)
{
    FreshProcess process;
    ASSERT_TRUE(process.isValid());

    SoakOptions options;
    options.durationMs = 3'600'000;
    const SoakReport report = runSoak(options);
    ASSERT_TRUE(report.storedProblem.empty() || report.storedConfigKept) << report.storedProblem;

    // Most of the hour is under control, and every controlled tick sent the automatic command.
    EXPECT_GT(report.controlledTicks, report.ticks * 3 / 4);
    EXPECT_EQ(report.missedAutoCommands, 0)
        << "first tick without it at "
        << (report.ticksWithoutAutoCommand.empty() ? -1 : report.ticksWithoutAutoCommand.front()) << " ms";

    ASSERT_EQ(report.faults.size(), 7u) << "the whole schedule fits the hour";
    for (const SoakFault &f : report.faults) {
        SCOPED_TRACE(std::string(soakFaultName(f.kind)) + " from " + std::to_string(f.startMs) + " ms");
        ASSERT_GE(f.recoveredMs, 0) << "never recovered";
        EXPECT_LE(f.recoveredMs - f.endMs, kSoakRecoveryLimitMs);
        if (f.kind == SoakFault::Kind::SilentUnit) {
            ASSERT_GE(f.droppedMs, 0) << "the silent unit was never dropped";
            EXPECT_GE(f.droppedMs - f.lastNotificationBeforeMs, kSoakSilenceMinMs);
            EXPECT_LE(f.droppedMs - f.lastNotificationBeforeMs, kSoakSilenceMaxMs);
        }
    }

    EXPECT_TRUE(report.storedConfigKept) << report.storedProblem;
    EXPECT_TRUE(report.storedSerialKept);
}

} // namespace
