/*
 * Checks who is called, and in what order, when listeners cancel, subscribe or fire while an event
 * is being delivered, and that a Subscription ends with its owner or its bus; one more test covers
 * LogUtil's lines. Listeners append to a vector, so one comparison checks callers and order
 * together.
 */
#include "app/core/EventBus.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/LogUtil.h"

namespace
{

TEST(EventBus, CancellingDuringFireSkipsNobodyElse)
{
    EventBus bus;
    std::vector<std::string> calls;
    Subscription first, second, third, fourth;

    first = bus.listen([&](const Event &) {
        calls.push_back("first");
        first.cancel(); // itself, while running
        third.cancel(); // a later one, before its turn
    });
    second = bus.listen([&](const Event &) { calls.push_back("second"); });
    third = bus.listen([&](const Event &) { calls.push_back("third"); });
    fourth = bus.listen([&](const Event &e) {
        calls.push_back("fourth");
        if (std::holds_alternative<LangChangeEvent>(e))
            second.cancel(); // an earlier one, after its turn
    });

    bus.fire(LangChangeEvent{});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "fourth"}));
    EXPECT_FALSE(first.isActive());
    EXPECT_FALSE(third.isActive());

    calls.clear();
    bus.fire(FontChangeEvent{});
    // Only fourth is left: it cancelled second after second had already run for the first event.
    EXPECT_EQ(calls, std::vector<std::string>{"fourth"});
    EXPECT_EQ(bus.listenerCount(), 1u);
}

TEST(EventBus, NestedFireAndLateSubscribersAreDeliveredInOrder)
{
    EventBus bus;
    std::vector<std::string> calls;
    Subscription late;
    auto outer = bus.listen([&](const Event &e) {
        if (const auto *connected = std::get_if<BleConnectedEvent>(&e)) {
            calls.push_back("outer " + connected->name);
            late = bus.listen([&](const Event &) { calls.push_back("late"); });
            // Delivered in full before the outer fire goes on, so both "outer other" and "late"
            // come out of this call.
            bus.fire(BleDisConnectedEvent{});
        } else {
            calls.push_back("outer other");
        }
    });

    bus.fire(BleConnectedEvent{"Kestra-01"});
    // The nested fire reaches the listener added just before it; the outer event does not.
    EXPECT_EQ(calls, (std::vector<std::string>{"outer Kestra-01", "outer other", "late"}));
}

TEST(EventBus, SubscriptionEndsWithItsOwnerAndOutlivesTheBus)
{
    int count = 0;
    Subscription survivor;
    {
        EventBus bus;
        {
            auto scoped = bus.listen([&](const Event &) { ++count; });
            bus.fire(TemperChangeEvent{});
        }
        bus.fire(TemperChangeEvent{});
        EXPECT_EQ(count, 1);
        survivor = bus.listen([&](const Event &) { ++count; });
        Subscription moved = std::move(survivor);
        EXPECT_FALSE(survivor.isActive());
        EXPECT_TRUE(moved.isActive());
        // Moved back out, because moved dies at the end of this block before the bus does, and the
        // test needs a subscription that outlives the bus.
        survivor = std::move(moved);
    }
    EXPECT_FALSE(survivor.isActive());
    survivor.cancel(); // the bus is gone: nothing to do, nothing to crash
}

TEST(LogUtil, LinesCarryTagAndLevelAndVerboseFollowsTheSwitch)
{
    std::vector<std::string> lines;
    LogUtil::setSink([&](const std::string &line) { lines.push_back(line); });
    const bool was = LogUtil::debug();

    LogUtil::setDebug(false);
    LogUtil::info("cmd 4e000101");
    LogUtil::v("hidden");
    LogUtil::setDebug(true);
    LogUtil::v("not find 登录");

    // Switch and sink are shared by the whole process. Both are put back before the check, since
    // the sink writes to the local vector and must not outlive it.
    LogUtil::setDebug(was);
    LogUtil::setSink({});
    EXPECT_EQ(lines, (std::vector<std::string>{"log   info  cmd 4e000101", "log   v  not find 登录"}));
}

} // namespace
