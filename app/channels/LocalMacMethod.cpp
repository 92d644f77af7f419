/*
 * Carries the status menu's traffic both ways over one method channel. Outgoing, updateFan turns a
 * Fan into a JSON record and sends it as a channel value. Incoming, a mode change is delivered to
 * the listeners of m_modeChange, and the answer one of them leaves in m_modeAnswer through
 * answerModeChange becomes the reply. outcomeValue and outcomeFromValue are the two ends of that
 * reply's format.
 */
#include "app/channels/LocalMacMethod.h"

#include "app/channels/JsonValue.h"
#include "app/core/StatusRecord.h"
#include "app/unit/Fan.h"

namespace
{

std::unique_ptr<LocalMacMethod> &slot()
{
    static std::unique_ptr<LocalMacMethod> s;
    return s;
}

} // namespace

LocalMacMethod &LocalMacMethod::instance()
{
    auto &s = slot();
    if (!s) {
        s.reset(new LocalMacMethod());
    }
    return *s;
}

void LocalMacMethod::release()
{
    slot().reset();
}

void LocalMacMethod::attach(channel::BinaryMessenger &messenger)
{
    m_channel = std::make_unique<channel::MethodChannel>(messenger, kChannelName);
    m_channel->setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult result) {
        if (call.method == m_modeChange.method()) {
            // An answer left from before this call must not go out as its reply.
            m_modeAnswer.reset();
            m_modeChange.deliver(call.argument);
            // Delivery is synchronous, so a listener has to answer before it returns; an answer
            // set later is cleared by the next mode change.
            if (m_modeAnswer) {
                result.success(outcomeValue(*m_modeAnswer));
                m_modeAnswer.reset();
            }
        }
    });
}

void LocalMacMethod::updateFan(const Fan &fan, const std::string &cpuNote)
{
    if (m_channel) {
        auto record = statusMenuRecord(fan);
        if (!cpuNote.empty()) {
            record[StatusRecordKey::cpuNote] = cpuNote;
        }
        m_channel->invokeMethod("updateFan", JsonValue::toValue(record));
    }
}

channel::Value LocalMacMethod::outcomeValue(const ModeSwitchOutcome &outcome)
{
    return channel::ValueMap{{"outcome", std::string(ModeSwitchOutcome::kindName(outcome.kind))},
                             {"message", outcome.message}};
}

std::optional<ModeSwitchOutcome> LocalMacMethod::outcomeFromValue(const channel::Value &value)
{
    const channel::Value *kind = value.find("outcome");
    const channel::Value *message = value.find("message");
    if (!kind || !kind->isString()) {
        return std::nullopt;
    }
    const auto parsed = ModeSwitchOutcome::kindFromName(*kind->ifString());
    // An unknown kind name makes the whole value unusable, while a missing or non-text message
    // just leaves the default one.
    if (!parsed) {
        return std::nullopt;
    }
    ModeSwitchOutcome outcome;
    outcome.kind = *parsed;
    if (message && message->isString()) {
        outcome.message = *message->ifString();
    }
    return outcome;
}
