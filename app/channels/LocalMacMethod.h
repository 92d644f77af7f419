#pragma once

#include "app/channels/CallStream.h"
#include "channel/MethodChannel.h"

#include <memory>

struct Fan;

// The application's side of the status-menu channel "local/mac": sends the unit's status record to the runner
// ("updateFan") and streams the runner's mode choices ("modeChange").
class LocalMacMethod
{
public:
    static constexpr const char *kChannelName = "local/mac";

    static LocalMacMethod &instance();
    static void resetForTests();

    void attach(channel::BinaryMessenger &messenger);
    bool isAttached() const { return m_channel != nullptr; }

    // Not awaited; the result is ignored.
    void updateFan(const Fan &fan);

    CallStream &modeChange() { return m_modeChange; }

private:
    LocalMacMethod() = default;
    friend struct std::default_delete<LocalMacMethod>;

    std::unique_ptr<channel::MethodChannel> m_channel;
    CallStream m_modeChange{"modeChange"};
};
