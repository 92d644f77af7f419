/*
 * Connects the status menu to the application over one method channel. Incoming records are parsed
 * once into a StatusReading, from which the texts are built, and both go to the lines handler.
 * Outgoing mode choices are matched with their reply, if the caller asked for one.
 */
#include "runner/StatusMenuBridge.h"

#include "app/channels/LocalMacMethod.h"

StatusMenuBridge::StatusMenuBridge(channel::BinaryMessenger &messenger, LinesHandler onLines)
    : m_channel(messenger, kChannelName), m_onLines(std::move(onLines))
{
    // No reply is sent to any call; calls other than "updateFan" are ignored.
    m_channel.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult) {
        if (call.method != "updateFan" || !call.argument.isMap()) {
            return;
        }
        if (m_onLines) {
            const StatusReading reading = StatusReading::fromRecord(call.argument);
            m_onLines(StatusLines::fromReading(reading), reading);
        }
    });
}

void StatusMenuBridge::sendModeChange(int mode, OutcomeHandler done)
{
    channel::MethodReplyHandler onReply;
    if (done) {
        onReply = [done = std::move(done)](const channel::MethodReply &reply) {
            if (reply.isSuccess()) {
                // A successful reply still has to hold a readable outcome. An error reply or an
                // unreadable value falls through to NotConnected, so done hears one outcome per
                // reply.
                if (auto outcome = LocalMacMethod::outcomeFromValue(reply.value)) {
                    done(*outcome);
                    return;
                }
            }
            done(ModeSwitchOutcome{ModeSwitchOutcome::Kind::NotConnected,
                                   "the application did not take the mode; it is still starting"});
        };
    }
    m_channel.invokeMethod("modeChange", channel::ValueMap{{"mode", mode}}, std::move(onReply));
}
