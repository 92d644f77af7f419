#include "runner/StatusMenuBridge.h"

StatusMenuBridge::StatusMenuBridge(channel::BinaryMessenger &messenger, LinesHandler onLines)
    : m_channel(messenger, kChannelName), m_onLines(std::move(onLines))
{
    // No reply is sent to any call; calls other than "updateFan" are ignored.
    m_channel.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult) {
        if (call.method != "updateFan" || !call.argument.isMap()) {
            return;
        }
        if (m_onLines) {
            m_onLines(StatusLines::fromRecord(call.argument), call.argument);
        }
    });
}

void StatusMenuBridge::sendModeChange(int mode)
{
    m_channel.invokeMethod("modeChange", channel::ValueMap{{"mode", mode}});
}
