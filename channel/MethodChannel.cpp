/*
 * Turns method calls into encoded messages on one named channel and the answers back into replies.
 * An outgoing call is encoded and sent with a callback that decodes the answer; an incoming
 * message is decoded and handed to the handler with a result object whose copies share one state.
 * That state lets one answer through, whichever copy gives it.
 */
#include "channel/MethodChannel.h"

#include <QtGlobal>

namespace channel
{

struct MethodResult::State {
    BinaryReply reply;
    std::string channel;
    std::string method;
    bool answered = false;

    // Runs when the last copy of the result is gone. With no answer given it sends nullopt, which
    // the caller's side turns into a no-reply.
    ~State()
    {
        if (!answered && reply) {
            reply(std::nullopt);
        }
    }

    void answer(Bytes bytes)
    {
        if (answered) {
            qWarning("channel %s: method %s answered more than once; later answer ignored", channel.c_str(),
                     method.c_str());
            return;
        }
        // Set before the reply runs, so the destructor cannot send a second, empty answer.
        answered = true;
        reply(std::move(bytes));
    }
};

MethodResult::MethodResult(BinaryReply reply, std::string channel, std::string method)
    : m_state(std::make_shared<State>())
{
    m_state->reply = std::move(reply);
    m_state->channel = std::move(channel);
    m_state->method = std::move(method);
}

void MethodResult::success(const Value &value)
{
    m_state->answer(StandardCodec::encodeSuccess(value));
}

void MethodResult::error(const std::string &code, const std::string &message, const Value &details)
{
    m_state->answer(StandardCodec::encodeError(code, message, details));
}

void MethodResult::notImplemented()
{
    // Empty bytes are the not-implemented marker; a success or error reply has at least its
    // envelope byte, so the two cannot be confused.
    m_state->answer(Bytes());
}

bool MethodResult::answered() const
{
    return m_state->answered;
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

void MethodChannel::invokeMethod(const std::string &method, const Value &argument, MethodReplyHandler onReply)
{
    // Stays empty when the caller gave no callback, so the messenger sees that no answer is
    // wanted.
    BinaryReplyHandler binaryReply;
    if (onReply) {
        binaryReply = [onReply = std::move(onReply), name = m_name, method](std::optional<Bytes> answer) {
            if (!answer) {
                onReply(MethodReply::noReply());
                return;
            }
            auto reply = StandardCodec::decodeReply(*answer);
            if (!reply) {
                onReply(MethodReply::error("decode-error", reply.error()));
                return;
            }
            onReply(reply.value());
        };
    }
    m_messenger.send(m_name, StandardCodec::encodeCall({method, argument}), std::move(binaryReply));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        m_messenger.setMessageHandler(m_name, {});
        return;
    }
    m_messenger.setMessageHandler(
        m_name, [handler = std::move(handler), name = m_name](const Bytes &message, BinaryReply reply) {
            auto call = StandardCodec::decodeCall(message);
            if (!call) {
                // An unreadable call has no method name to report, so the result gets an empty
                // one, and the caller receives an error instead of waiting.
                MethodResult result(std::move(reply), name, std::string());
                result.error("decode-error", call.error());
                return;
            }
            handler(call.value(), MethodResult(std::move(reply), name, call.value().method));
        });
}

} // namespace channel
