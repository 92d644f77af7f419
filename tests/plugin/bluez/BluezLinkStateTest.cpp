// What must hold of a BlueZ link's table whatever its rows say in detail (the rows are checked complete when
// they compile): a finished link stays finished, only an attempt can fail, and every end is reported once.
#include "plugin/bluez/BluezLinkState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using S = BluezLinkState;
using E = BluezLinkEvent;
using A = BluezLinkAction;

const std::vector<S> kStates{S::Connecting, S::Connected, S::Closing, S::Finished};
const std::vector<E> kEvents{E::ControllerConnected, E::ConnectTimedOut,  E::ControllerFailed, E::ControllerDisconnected,
                             E::CancelRequested,     E::BluezStopped,     E::ClosedOnBus};

std::string arrowText(S from, E event, const BluezLinkStep &step)
{
    return std::string(bluezLinkText(from)) + " + " + bluezLinkText(event) + " -> " + bluezLinkText(step.next) +
           " (" + bluezLinkText(step.action) + ")";
}

// The actions that tell the delegate the link is over.
bool reportsTheEnd(A action)
{
    return action == A::FailAttempt || action == A::EndAttempt || action == A::ReportLost ||
           action == A::ReportClosed;
}

TEST(BluezLinkStateTable, NothingLeavesFinished)
{
    for (E event : kEvents) {
        const BluezLinkStep step = bluezLinkStep(S::Finished, event);
        EXPECT_EQ(step.next, S::Finished) << arrowText(S::Finished, event, step);
        EXPECT_EQ(step.action, A::Refuse) << arrowText(S::Finished, event, step);
    }
}

TEST(BluezLinkStateTable, OnlyConnectingFailsOrReportsAnAttempt)
{
    for (S from : kStates)
        for (E event : kEvents) {
            const BluezLinkStep step = bluezLinkStep(from, event);
            if (from != S::Connecting) {
                EXPECT_NE(step.action, A::FailAttempt) << arrowText(from, event, step);
                EXPECT_NE(step.action, A::EndAttempt) << arrowText(from, event, step);
                EXPECT_NE(step.action, A::ReportConnected) << arrowText(from, event, step);
            }
        }
}

// The delegate hears of a link's end exactly once: on the arrow into Finished, and on no other.
TEST(BluezLinkStateTable, EveryEndIsReportedOnTheWayIntoFinished)
{
    for (S from : kStates)
        for (E event : kEvents) {
            const BluezLinkStep step = bluezLinkStep(from, event);
            const bool ends = from != S::Finished && step.next == S::Finished;
            EXPECT_EQ(reportsTheEnd(step.action), ends) << arrowText(from, event, step);
        }
}

// A refused or repeated event changes nothing; the link is up only once the controller said so.
TEST(BluezLinkStateTable, RefusalsStayAndConnectedComesFromTheController)
{
    for (S from : kStates)
        for (E event : kEvents) {
            const BluezLinkStep step = bluezLinkStep(from, event);
            if (step.action == A::Refuse || step.action == A::Nothing || step.action == A::NoteLinkError) {
                EXPECT_EQ(step.next, from) << arrowText(from, event, step);
            }
            if (step.next == S::Connected && from != S::Connected) {
                EXPECT_EQ(event, E::ControllerConnected) << arrowText(from, event, step);
            }
        }
}

// Every link can still be closed on the bus while it is not over (the radio quitting).
TEST(BluezLinkStateTable, AnOpenLinkCanAlwaysBeClosedOnTheBus)
{
    for (S from : {S::Connecting, S::Connected, S::Closing}) {
        const BluezLinkStep step = bluezLinkStep(from, E::ClosedOnBus);
        EXPECT_EQ(step.next, S::Closing) << arrowText(from, E::ClosedOnBus, step);
        EXPECT_EQ(step.action, A::CloseOnBus) << arrowText(from, E::ClosedOnBus, step);
    }
}

} // namespace
