#pragma once

#include "runner/StatusLines.h"
#include "runner/StatusReading.h"

#include "app/protocol/ModeSwitchOutcome.h"
#include "channel/MethodChannel.h"

#include <functional>
#include <memory>

// The runner's end of the status-menu channel "local/mac": turns the application's "updateFan" records into
// status texts and sends the user's mode choices as "modeChange".
class StatusMenuBridge
{
public:
    static constexpr const char *kChannelName = "local/mac";

    // What the record says comes along for callers that act on its values.
    using LinesHandler = std::function<void(const StatusLines &lines, const StatusReading &reading)>;

    StatusMenuBridge(channel::BinaryMessenger &messenger, LinesHandler onLines);

    using OutcomeHandler = std::function<void(const ModeSwitchOutcome &outcome)>;

    // mode 0 document, 1 entertainment, 2 expert, 3 automatic. done (when given) hears what the application
    // made of it; an application that gives no answer counts as not switched.
    void sendModeChange(int mode, OutcomeHandler done = {});

private:
    channel::MethodChannel m_channel;
    LinesHandler m_onLines;
};
