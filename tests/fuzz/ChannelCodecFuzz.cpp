// Arbitrary bytes as a channel message: a value, a method call and a reply envelope. Whatever decodes must
// encode to a canonical form that decodes to the same bytes again.
#include "channel/StandardCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>

using namespace channel;

namespace
{

// Ends the process on a broken property, so libFuzzer reports the input that caused it.
void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Bytes bytes(data, data + size);

    // The three decoders each get the same bytes independently; a refusal only skips that
    // decoder's checks.
    if (auto value = StandardCodec::decode(bytes)) {
        const Bytes canonical = StandardCodec::encode(value.value());
        auto again = StandardCodec::decode(canonical);
        require(again.ok(), "a decoded value encodes to bytes that decode");
        // Compares two encodings, not the encoding with the input, so input that decodes without
        // being canonical still passes. Comparing bytes also avoids equality on decoded values,
        // where a NaN differs from itself.
        require(StandardCodec::encode(again.value()) == canonical, "the canonical form is stable");
        (void)value.value().debugString();
    }

    if (auto call = StandardCodec::decodeCall(bytes)) {
        const Bytes canonical = StandardCodec::encodeCall(call.value());
        auto again = StandardCodec::decodeCall(canonical);
        require(again.ok(), "a decoded call encodes to bytes that decode");
        require(again.value().method == call.value().method, "the method name survives");
        require(StandardCodec::encodeCall(again.value()) == canonical, "the canonical call is stable");
    }

    if (auto reply = StandardCodec::decodeReply(bytes)) {
        const MethodReply &r = reply.value();
        Bytes canonical;
        // A reply that is neither success nor error leaves canonical empty, and the checks below
        // then demand that zero bytes decode to a reply of that same kind.
        switch (r.kind) {
        case MethodReply::Kind::Success:
            canonical = StandardCodec::encodeSuccess(r.value);
            break;
        case MethodReply::Kind::Error:
            canonical = StandardCodec::encodeError(r.code, r.message, r.details);
            break;
        default:
            break;
        }
        auto again = StandardCodec::decodeReply(canonical);
        require(again.ok(), "a decoded reply encodes to bytes that decode");
        // For replies the kind is what must survive; the payload is only required to decode.
        require(again.value().kind == r.kind, "the reply kind survives");
    }
    return 0;
}
