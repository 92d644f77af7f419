#pragma once

#include "app/channels/CallStream.h"
#include "app/protocol/ModeSwitchOutcome.h"
#include "channel/MethodChannel.h"

#include <memory>
#include <optional>
#include <string>

struct Fan;

// The application's side of the status-menu channel "local/mac": sends the unit's status record to the runner
// ("updateFan") and streams the runner's mode choices ("modeChange").
class LocalMacMethod
{
public:
    static constexpr const char *kChannelName = "local/mac";

    static LocalMacMethod &instance();
    // Drops the instance with its channel: the link it was attached to is going away. The next instance()
    // starts unattached.
    static void release();
    // The same between tests.
    static void resetForTests() { release(); }

    void attach(channel::BinaryMessenger &messenger);
    bool isAttached() const { return m_channel != nullptr; }

    // Not awaited; the result is ignored. A non-empty cpuNote (a translated text saying why there is no CPU
    // temperature) goes along as "cpuNote", which the status menu shows in place of the temperature.
    void updateFan(const Fan &fan, const std::string &cpuNote = {});

    CallStream &modeChange() { return m_modeChange; }
    // Told by the listener that carried out the "modeChange" being delivered: what became of it. It goes
    // back as the call's reply ({"outcome": kind name, "message": text}); without it no reply is sent.
    void answerModeChange(const ModeSwitchOutcome &outcome) { m_modeAnswer = outcome; }

    static channel::Value outcomeValue(const ModeSwitchOutcome &outcome);
    // The reply's outcome; empty when the value is not one.
    static std::optional<ModeSwitchOutcome> outcomeFromValue(const channel::Value &value);

private:
    LocalMacMethod() = default;
    friend struct std::default_delete<LocalMacMethod>;

    std::unique_ptr<channel::MethodChannel> m_channel;
    CallStream m_modeChange{"modeChange"};
    std::optional<ModeSwitchOutcome> m_modeAnswer;
};
