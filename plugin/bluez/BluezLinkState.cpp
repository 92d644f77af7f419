#include "plugin/bluez/BluezLinkState.h"

#include <array>
#include <cstddef>

namespace
{
using S = BluezLinkState;
using A = BluezLinkAction;

constexpr std::size_t kEvents = static_cast<std::size_t>(BluezLinkEvent::ClosedOnBus) + 1;
constexpr std::size_t kStates = static_cast<std::size_t>(BluezLinkState::Finished) + 1;

// One row per state, one column per event, in the order of BluezLinkEvent:
//   ControllerConnected, ConnectTimedOut, ControllerFailed, ControllerDisconnected, CancelRequested,
//   BluezStopped, ClosedOnBus.
// A refused event leaves the state as it is. Nothing reaches a finished link: its controller and timer are
// gone and the radio has dropped it.
constexpr std::array<std::array<BluezLinkStep, kEvents>, kStates> kTable{{
    // Connecting: a controller that drops the attempt without an error is reported as losing the link.
    {{{S::Connected, A::ReportConnected},
      {S::Finished, A::FailAttempt},
      {S::Finished, A::FailAttempt},
      {S::Finished, A::ReportLost},
      {S::Finished, A::EndAttempt},
      {S::Finished, A::FailAttempt},
      {S::Closing, A::CloseOnBus}}},
    // Connected: the time limit was stopped when the link came up.
    {{{S::Connected, A::Refuse},
      {S::Connected, A::Refuse},
      {S::Connected, A::NoteLinkError},
      {S::Finished, A::ReportLost},
      {S::Closing, A::AskToClose},
      {S::Finished, A::ReportLost},
      {S::Closing, A::CloseOnBus}}},
    // Closing: bluetoothd going away is not the close we asked for.
    {{{S::Closing, A::Refuse},
      {S::Closing, A::Refuse},
      {S::Closing, A::NoteLinkError},
      {S::Finished, A::ReportClosed},
      {S::Closing, A::Nothing},
      {S::Finished, A::ReportLost},
      {S::Closing, A::CloseOnBus}}},
    // Finished.
    {{{S::Finished, A::Refuse},
      {S::Finished, A::Refuse},
      {S::Finished, A::Refuse},
      {S::Finished, A::Refuse},
      {S::Finished, A::Refuse},
      {S::Finished, A::Refuse},
      {S::Finished, A::Refuse}}},
}};
} // namespace

BluezLinkStep bluezLinkStep(BluezLinkState state, BluezLinkEvent event)
{
    return kTable[static_cast<std::size_t>(state)][static_cast<std::size_t>(event)];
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
