// Every arrow of a BlueZ link's life, refused ones included: a row changed in the table fails its case here.
#include "plugin/bluez/BluezLinkState.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using S = BluezLinkState;
using E = BluezLinkEvent;
using A = BluezLinkAction;

struct Arrow {
    S from;
    E event;
    S to;
    A action;
};

void PrintTo(const Arrow &arrow, std::ostream *os)
{
    *os << bluezLinkText(arrow.from) << " + " << bluezLinkText(arrow.event) << " -> "
        << bluezLinkText(arrow.to) << " (" << bluezLinkText(arrow.action) << ")";
}

const std::vector<Arrow> &arrows()
{
    static const std::vector<Arrow> table{
        {S::Connecting, E::ControllerConnected, S::Connected, A::ReportConnected},
        {S::Connecting, E::ConnectTimedOut, S::Finished, A::FailAttempt},
        {S::Connecting, E::ControllerFailed, S::Finished, A::FailAttempt},
        {S::Connecting, E::ControllerDisconnected, S::Finished, A::ReportLost},
        {S::Connecting, E::CancelRequested, S::Finished, A::EndAttempt},
        {S::Connecting, E::BluezStopped, S::Finished, A::FailAttempt},
        {S::Connecting, E::ClosedOnBus, S::Closing, A::CloseOnBus},

        {S::Connected, E::ControllerConnected, S::Connected, A::Refuse},
        {S::Connected, E::ConnectTimedOut, S::Connected, A::Refuse},
        {S::Connected, E::ControllerFailed, S::Connected, A::NoteLinkError},
        {S::Connected, E::ControllerDisconnected, S::Finished, A::ReportLost},
        {S::Connected, E::CancelRequested, S::Closing, A::AskToClose},
        {S::Connected, E::BluezStopped, S::Finished, A::ReportLost},
        {S::Connected, E::ClosedOnBus, S::Closing, A::CloseOnBus},

        {S::Closing, E::ControllerConnected, S::Closing, A::Refuse},
        {S::Closing, E::ConnectTimedOut, S::Closing, A::Refuse},
        {S::Closing, E::ControllerFailed, S::Closing, A::NoteLinkError},
        {S::Closing, E::ControllerDisconnected, S::Finished, A::ReportClosed},
        {S::Closing, E::CancelRequested, S::Closing, A::Nothing},
        {S::Closing, E::BluezStopped, S::Finished, A::ReportLost},
        {S::Closing, E::ClosedOnBus, S::Closing, A::CloseOnBus},

        {S::Finished, E::ControllerConnected, S::Finished, A::Refuse},
        {S::Finished, E::ConnectTimedOut, S::Finished, A::Refuse},
        {S::Finished, E::ControllerFailed, S::Finished, A::Refuse},
        {S::Finished, E::ControllerDisconnected, S::Finished, A::Refuse},
        {S::Finished, E::CancelRequested, S::Finished, A::Refuse},
        {S::Finished, E::BluezStopped, S::Finished, A::Refuse},
        {S::Finished, E::ClosedOnBus, S::Finished, A::Refuse},
    };
    return table;
}

class BluezLinkStateTest : public ::testing::TestWithParam<Arrow>
{
};

TEST_P(BluezLinkStateTest, EventLeadsToItsStateAndAction)
{
    const Arrow &arrow = GetParam();
    const BluezLinkStep step = bluezLinkStep(arrow.from, arrow.event);
    EXPECT_EQ(bluezLinkText(step.next), std::string(bluezLinkText(arrow.to)));
    EXPECT_EQ(bluezLinkText(step.action), std::string(bluezLinkText(arrow.action)));
}

INSTANTIATE_TEST_SUITE_P(
    Arrows, BluezLinkStateTest, ::testing::ValuesIn(arrows()),
    [](const ::testing::TestParamInfo<Arrow> &info) {
        std::string name = std::to_string(info.index) + "_";
        for (const char *part : {bluezLinkText(info.param.from), bluezLinkText(info.param.event)})
            for (const char *c = part; *c; ++c)
                if (std::isalnum(static_cast<unsigned char>(*c)))
                    name += *c;
        return name;
    });

// The cases above are the whole table: a state or an event added later needs its row here.
TEST(BluezLinkStateTable, EveryStateMeetsEveryEventOnce)
{
    std::set<std::pair<S, E>> seen;
    for (const Arrow &arrow : arrows())
        EXPECT_TRUE(seen.insert({arrow.from, arrow.event}).second)
            << bluezLinkText(arrow.from) << " + " << bluezLinkText(arrow.event) << " twice";
    const auto states = static_cast<std::size_t>(S::Finished) + 1;
    const auto events = static_cast<std::size_t>(E::ClosedOnBus) + 1;
    EXPECT_EQ(seen.size(), states * events);
}

} // namespace
