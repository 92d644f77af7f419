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
    m_channel->setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult) {
        if (call.method == m_modeChange.method()) {
            m_modeChange.deliver(call.argument);
        }
    });
}

void LocalMacMethod::updateFan(const Fan &fan, const std::string &cpuNote)
{
    if (m_channel) {
        auto record = statusMenuRecord(fan);
        if (!cpuNote.empty()) {
            record[kCpuNoteKey] = cpuNote;
        }
        m_channel->invokeMethod("updateFan", JsonValue::toValue(record));
    }
}
