// The signals that end a run end it through the event loop, so everything after exec() (saving the history
// and the settings) still runs; a signal's default action would end the process on the spot.
#include "runner/UnixSignalQuit.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <cstdlib>

namespace
{

struct SignalCase {
    const char *name;
    int signal;
};

class UnixSignalQuitTest : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(UnixSignalQuitTest, leavesTheEventLoopAndRunsWhatFollows)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signal = GetParam().signal;
    EXPECT_EXIT(
        {
            UnixSignalQuit quit;
            QTimer::singleShot(0, [signal] { ::raise(signal); });
            const int code = QCoreApplication::exec();
            // What a run does after its loop: here, an exit code of its own.
            std::exit(code == 0 ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
}

// A signal the loop never takes up (it has not started, or something holds it) still ends the run, after
// the grace time, with the status a shell reports for that signal.
TEST_P(UnixSignalQuitTest, endsARunWhoseLoopNeverTakesItUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signal = GetParam().signal;
    EXPECT_EXIT(
        {
            UnixSignalQuit quit(nullptr, 1);
            ::raise(signal);
            // A start-up step that never returns.
            for (;;)
                ::pause();
        },
        ::testing::ExitedWithCode(128 + signal), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, UnixSignalQuitTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
