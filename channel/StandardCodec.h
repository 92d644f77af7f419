#pragma once

#include "Value.h"

#include <cstddef>
#include <optional>
#include <string>

namespace channel
{

// A method call: a method name and one argument.
struct MethodCall {
    std::string method;
    Value argument;
};

// What a method call gets back.
struct MethodReply {
    enum class Kind {
        Success,        // value
        Error,          // code, message, details
        NotImplemented, // no handler on the channel, or the handler does not know the method
        NoReply,        // the handler finished without answering (calls sent for effect)
    };
    Kind kind = Kind::NoReply;
    Value value;
    std::string code;
    std::string message;
    Value details;

    static MethodReply success(Value v) { return {Kind::Success, std::move(v), {}, {}, {}}; }
    static MethodReply error(std::string code, std::string message, Value details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodReply notImplemented() { return {Kind::NotImplemented, {}, {}, {}, {}}; }
    static MethodReply noReply() { return {}; }

    bool isSuccess() const { return kind == Kind::Success; }
};

// The binary form of values, calls and replies.
//
// Value: one tag byte, then the payload.
//   0 null, 1 true, 2 false, 3 int64 (8 bytes, little-endian), 4 double (8 bytes, IEEE 754, little-endian),
//   5 text (size, UTF-8 bytes), 6 byte list (size, bytes), 7 list (size, values), 8 map (size, key/value
//   pairs; keys are text values).
// Size: one byte below 254; 254 then 2 bytes; 255 then 4 bytes (little-endian).
// Call: the method name as a text value, then the argument value.
// Reply envelope: 0 then the value (success); 1 then code text, message value (text or null) and details
// value
//   (error); an empty envelope is the not-implemented marker.
namespace StandardCodec
{

inline constexpr int kMaxDepth = 64;

Bytes encode(const Value &value);
Result<Value> decode(const Bytes &bytes);

Bytes encodeCall(const MethodCall &call);
Result<MethodCall> decodeCall(const Bytes &bytes);

Bytes encodeSuccess(const Value &value);
Bytes encodeError(const std::string &code, const std::string &message, const Value &details);
// Not-implemented is the empty envelope.
Result<MethodReply> decodeReply(const Bytes &bytes);

// Appends the compact size form (exposed for tests of the boundaries).
void writeSize(Bytes &out, std::size_t size);

} // namespace StandardCodec

} // namespace channel
