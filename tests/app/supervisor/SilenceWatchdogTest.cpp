// The silence watchdog: 10 whole seconds from the later of the connection and the last notification.
#include "app/supervisor/policies/SilenceWatchdog.h"

#include <gtest/gtest.h>

namespace
{

// Puts a table of receive and connection times, counted back in milliseconds from a fixed clock
// value, to the watchdog's verdict. Each row fills its own fresh state, so rows cannot influence
// one another.
constexpr std::int64_t kNow = 1'000'000;
constexpr std::int64_t kNever = SupervisorState::kNever;

TEST(SilenceWatchdog, DropsAUnitUnheardForTenWholeSeconds)
{
    struct Case {
        const char *name;
        std::int64_t lastReceiveTime;
        std::int64_t lastConnectedTime;
        bool silent;
    };
    // The connection time matters for a unit that came back after a pause: last heard 20000 ms ago
    // but connected 9000 ms ago, it is not yet silent. With both times at kNever the verdict is
    // silent.
    const Case cases[] = {
        {"heard_9999ms_ago", kNow - 9999, kNow - 60000, false},
        {"heard_10s_ago", kNow - 10000, kNow - 60000, true},
        {"heard_11s_ago", kNow - 11000, kNow - 60000, true},
        {"heard_just_now", kNow, kNow - 60000, false},
        {"connected_9s_ago_heard_before", kNow - 20000, kNow - 9000, false},
        {"connected_10s_ago_never_heard", kNever, kNow - 10000, true},
        {"connected_9999ms_ago_never_heard", kNever, kNow - 9999, false},
        {"never_connected_nor_heard", kNever, kNever, true},
    };
    for (const Case &c : cases) {
        SupervisorState state;
        state.lastReceiveTime = c.lastReceiveTime;
        state.lastConnectedTime = c.lastConnectedTime;
        EXPECT_EQ(SilenceWatchdog::silent(state, kNow), c.silent) << c.name;
    }
}

} // namespace
