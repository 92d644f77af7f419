// The fold of a stream of error messages into at most one line a minute.
#include "runner/ErrorLogThrottle.h"

#include <gtest/gtest.h>

namespace
{

using Clock = ErrorLogThrottle::Clock;

// Times are handed to record() by hand, so the test covers two minutes without sleeping; only the
// distances between them matter.
Clock::time_point at(int seconds)
{
    return Clock::time_point(std::chrono::seconds(seconds));
}

TEST(ErrorLogThrottle, oneLineAMinuteCountingWhatCameBetween)
{
    ErrorLogThrottle throttle("metrics: libmicrohttpd reported ");
    struct Step {
        int second;
        const char *message;
        const char *line; // nullptr: nothing is written
    };
    // The line at 100 opens a minute. 159 is 59 s later and stays silent; 160 is exactly 60 s
    // later and is written, counting 101, 159 and itself: 3 new, 4 in all. 219 is again 59 s on,
    // so "d" stays pending for flush().
    const Step steps[] = {
        {100, "Error processing request.\n", "metrics: libmicrohttpd reported 1 error (at most one such line a "
                                              "minute; 1 in all), the latest: Error processing request."},
        {101, "a", nullptr},
        {159, "b", nullptr},
        {160, "c\x1b[2J", "metrics: libmicrohttpd reported 3 errors (at most one such line a minute; 4 in all), "
                          "the latest: c\\x1b[2J"},
        {219, "d", nullptr},
    };
    for (const auto &step : steps) {
        const auto line = throttle.record(step.message, at(step.second));
        if (step.line) {
            // Must stop the test here, because the next line dereferences the optional.
            ASSERT_TRUE(line.has_value()) << step.second;
            EXPECT_EQ(*line, step.line);
        } else {
            EXPECT_FALSE(line.has_value()) << step.second << ": " << line.value_or("");
        }
    }
    // Silent messages count too.
    EXPECT_EQ(throttle.total(), 5u);
    EXPECT_EQ(throttle.flush().value_or(""),
              "metrics: libmicrohttpd reported 1 error (at most one such line a minute; 5 in all), the latest: d");
    EXPECT_FALSE(throttle.flush().has_value()) << "nothing is told twice";
}

TEST(ErrorLogThrottle, aLongMessageIsCut)
{
    ErrorLogThrottle throttle("x: ");
    // A first message is written even at the clock's zero point.
    const auto line = throttle.record(std::string(1000, 'm'), at(0)).value_or("");
    // The bound covers the whole line, prefix and counts included.
    EXPECT_LT(line.size(), 400u);
    EXPECT_EQ(line.substr(line.size() - 3), "...");
}

} // namespace
