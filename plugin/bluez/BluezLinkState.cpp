#include "plugin/bluez/BluezLinkState.h"

#include <array>
#include <cstddef>

namespace
{
using S = BluezLinkState;
using E = BluezLinkEvent;
using A = BluezLinkAction;

struct Row {
    S from;
    E event;
    S to;
    A action;
};

// Every state and every event, in the order of their values: an enumerator added without a place here fails
// the checks below (and the switches of bluezLinkText warn).
constexpr std::array kStates{S::Connecting, S::Connected, S::Closing, S::Finished};
constexpr std::array kEvents{E::ControllerConnected, E::ConnectTimedOut, E::ControllerFailed,
                             E::ControllerDisconnected, E::CancelRequested, E::BluezStopped, E::ClosedOnBus};

// Every arrow of a link's life, refused ones included. A refused event leaves the state as it is.
constexpr Row kRows[] = {
    // Connecting: a controller that drops the attempt without an error is reported as losing the link.
    {S::Connecting, E::ControllerConnected, S::Connected, A::ReportConnected},
    {S::Connecting, E::ConnectTimedOut, S::Finished, A::FailAttempt},
    {S::Connecting, E::ControllerFailed, S::Finished, A::FailAttempt},
    {S::Connecting, E::ControllerDisconnected, S::Finished, A::ReportLost},
    {S::Connecting, E::CancelRequested, S::Finished, A::EndAttempt},
    {S::Connecting, E::BluezStopped, S::Finished, A::FailAttempt},
    {S::Connecting, E::ClosedOnBus, S::Closing, A::CloseOnBus},
    // Connected: the time limit was stopped when the link came up.
    {S::Connected, E::ControllerConnected, S::Connected, A::Refuse},
    {S::Connected, E::ConnectTimedOut, S::Connected, A::Refuse},
    {S::Connected, E::ControllerFailed, S::Connected, A::NoteLinkError},
    {S::Connected, E::ControllerDisconnected, S::Finished, A::ReportLost},
    {S::Connected, E::CancelRequested, S::Closing, A::AskToClose},
    {S::Connected, E::BluezStopped, S::Finished, A::ReportLost},
    {S::Connected, E::ClosedOnBus, S::Closing, A::CloseOnBus},
    // Closing: bluetoothd going away is not the close we asked for.
    {S::Closing, E::ControllerConnected, S::Closing, A::Refuse},
    {S::Closing, E::ConnectTimedOut, S::Closing, A::Refuse},
    {S::Closing, E::ControllerFailed, S::Closing, A::NoteLinkError},
    {S::Closing, E::ControllerDisconnected, S::Finished, A::ReportClosed},
    {S::Closing, E::CancelRequested, S::Closing, A::Nothing},
    {S::Closing, E::BluezStopped, S::Finished, A::ReportLost},
    {S::Closing, E::ClosedOnBus, S::Closing, A::CloseOnBus},
    // Finished: nothing reaches a finished link; its controller and timer are gone and the radio dropped it.
    {S::Finished, E::ControllerConnected, S::Finished, A::Refuse},
    {S::Finished, E::ConnectTimedOut, S::Finished, A::Refuse},
    {S::Finished, E::ControllerFailed, S::Finished, A::Refuse},
    {S::Finished, E::ControllerDisconnected, S::Finished, A::Refuse},
    {S::Finished, E::CancelRequested, S::Finished, A::Refuse},
    {S::Finished, E::BluezStopped, S::Finished, A::Refuse},
    {S::Finished, E::ClosedOnBus, S::Finished, A::Refuse},
};

constexpr std::size_t index(S state) { return static_cast<std::size_t>(state); }
constexpr std::size_t index(E event) { return static_cast<std::size_t>(event); }

template <typename Enum, std::size_t N>
constexpr bool inValueOrder(const std::array<Enum, N> &all)
{
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(all[i]) != i)
            return false;
    return true;
}
static_assert(inValueOrder(kStates) && inValueOrder(kEvents), "a state or an event without its place");

// How often each state meets each event in the rows: once, for every pair.
constexpr bool complete()
{
    std::array<std::array<int, kEvents.size()>, kStates.size()> seen{};
    for (const Row &row : kRows) {
        if (index(row.from) >= kStates.size() || index(row.event) >= kEvents.size())
            return false;
        ++seen[index(row.from)][index(row.event)];
    }
    for (const auto &events : seen)
        for (int count : events)
            if (count != 1)
                return false;
    return true;
}
static_assert(complete(), "every state must meet every event exactly once in kRows");

// The rows by state and event, for a lookup without a search.
constexpr auto kSteps = [] {
    std::array<std::array<BluezLinkStep, kEvents.size()>, kStates.size()> steps{};
    for (const Row &row : kRows)
        steps[index(row.from)][index(row.event)] = {row.to, row.action};
    return steps;
}();
} // namespace

BluezLinkStep bluezLinkStep(BluezLinkState state, BluezLinkEvent event)
{
    return kSteps[index(state)][index(event)];
}

const char *bluezLinkText(BluezLinkState state)
{
    switch (state) {
    case BluezLinkState::Connecting:
        return "connecting";
    case BluezLinkState::Connected:
        return "connected";
    case BluezLinkState::Closing:
        return "closing";
    case BluezLinkState::Finished:
        return "finished";
    }
    return "?";
}

const char *bluezLinkText(BluezLinkEvent event)
{
    switch (event) {
    case BluezLinkEvent::ControllerConnected:
        return "controller connected";
    case BluezLinkEvent::ConnectTimedOut:
        return "connect timed out";
    case BluezLinkEvent::ControllerFailed:
        return "controller error";
    case BluezLinkEvent::ControllerDisconnected:
        return "controller disconnected";
    case BluezLinkEvent::CancelRequested:
        return "cancel";
    case BluezLinkEvent::BluezStopped:
        return "bluetoothd stopped";
    case BluezLinkEvent::ClosedOnBus:
        return "disconnect on the bus";
    }
    return "?";
}

const char *bluezLinkText(BluezLinkAction action)
{
    switch (action) {
    case BluezLinkAction::Refuse:
        return "refuse";
    case BluezLinkAction::Nothing:
        return "nothing";
    case BluezLinkAction::ReportConnected:
        return "report connected";
    case BluezLinkAction::FailAttempt:
        return "fail attempt";
    case BluezLinkAction::EndAttempt:
        return "end attempt";
    case BluezLinkAction::NoteLinkError:
        return "note link error";
    case BluezLinkAction::ReportLost:
        return "report lost";
    case BluezLinkAction::ReportClosed:
        return "report closed";
    case BluezLinkAction::AskToClose:
        return "ask to close";
    case BluezLinkAction::CloseOnBus:
        return "close on bus";
    }
    return "?";
}
