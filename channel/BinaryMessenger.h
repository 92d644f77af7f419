#pragma once

#include "Value.h"

#include <functional>
#include <optional>
#include <string>

namespace channel
{

// Answers one incoming message once. nullopt means "the handler finished without answering".
using BinaryReply = std::function<void(std::optional<Bytes>)>;
// Receives the reply to an outgoing message; nullopt when the other side never answered it.
using BinaryReplyHandler = std::function<void(std::optional<Bytes>)>;
using BinaryMessageHandler = std::function<void(const Bytes &message, BinaryReply reply)>;

// One end of a message link: sends encoded messages on named channels to the other end and receives theirs.
// Everything is delivered later on the Qt event loop, never inside the call that caused it.
class BinaryMessenger
{
public:
    virtual ~BinaryMessenger() = default;

    // onReply may be empty: the sender does not care about the answer.
    virtual void send(const std::string &channel, Bytes message, BinaryReplyHandler onReply = {}) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) = 0;
};

} // namespace channel
