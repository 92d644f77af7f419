#pragma once

#include "BinaryMessenger.h"
#include "StandardCodec.h"

#include <functional>
#include <memory>
#include <string>

namespace channel
{

// The answer a method-call handler gives, at most once. Copies share one state; answering a second time is
// ignored and logged. When the last copy goes away unanswered the caller learns that no reply will come, so
// nothing stays pending.
class MethodResult
{
public:
    explicit MethodResult(BinaryReply reply, std::string channel, std::string method);

    void success(const Value &value = {});
    void error(const std::string &code, const std::string &message, const Value &details = {});
    void notImplemented();

    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

using MethodCallHandler = std::function<void(const MethodCall &call, MethodResult result)>;
using MethodReplyHandler = std::function<void(const MethodReply &reply)>;

// A named method channel on one end of a message link.
class MethodChannel
{
public:
    MethodChannel(BinaryMessenger &messenger, std::string name);

    const std::string &name() const { return m_name; }

    // The reply arrives later on the event loop; onReply may be empty for calls sent for effect.
    void invokeMethod(const std::string &method, const Value &argument = {}, MethodReplyHandler onReply = {});
    // An empty handler removes it; calls then get not-implemented.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger &m_messenger;
    std::string m_name;
};

} // namespace channel
