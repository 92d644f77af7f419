/*
 * Converts values, method calls and replies to bytes and back. A value is a tag byte followed by
 * its body, and lists and maps nest by recursion. Writers append to one growing buffer, while
 * decoding goes through a reader that keeps a position and the first error. Calls are two values
 * back to back, and replies start with an envelope byte. The public decoders end in a check that
 * no bytes are left over, so a message must be used up exactly.
 */
#include "channel/StandardCodec.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the codec writes the host's little-endian forms");

namespace channel::StandardCodec
{

namespace
{

// These numbers are the wire format: the writer and the reader below both rely on them, so
// changing one changes what older encoded bytes mean.
enum Tag : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt = 3,
    kDouble = 4,
    kString = 5,
    kBytes = 6,
    kList = 7,
    kMap = 8,
};

// First byte of a non-empty reply. It is read before any value, so its numbers may overlap the
// tags.
enum Envelope : std::uint8_t { kSuccess = 0, kError = 1 };

// Appends the in-memory bytes of v, which the endianness assertion above makes little-endian. The
// int64 value 1 becomes 01 followed by seven 00 bytes.
template <class T> void writeRaw(Bytes &out, T v)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// The size counts bytes, not characters. The text "go" is written as 05 02 67 6F: tag, size, then
// the two bytes.
void writeString(Bytes &out, const std::string &s)
{
    out.push_back(kString);
    writeSize(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// The type has been tested by the switch, so dereferencing the matching accessor in each case is
// valid. Booleans have no body: the tag itself carries the value.
void writeValue(Bytes &out, const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null:
        out.push_back(kNull);
        break;
    case Value::Type::Bool:
        out.push_back(*v.ifBool() ? kTrue : kFalse);
        break;
    case Value::Type::Int:
        out.push_back(kInt);
        writeRaw(out, *v.ifInt());
        break;
    case Value::Type::Double:
        out.push_back(kDouble);
        writeRaw(out, *v.ifDouble());
        break;
    case Value::Type::String:
        writeString(out, *v.ifString());
        break;
    case Value::Type::Bytes: {
        const Bytes &b = *v.ifBytes();
        out.push_back(kBytes);
        writeSize(out, b.size());
        out.insert(out.end(), b.begin(), b.end());
        break;
    }
    case Value::Type::List: {
        const ValueList &l = *v.ifList();
        out.push_back(kList);
        writeSize(out, l.size());
        for (const auto &e : l) {
            writeValue(out, e);
        }
        break;
    }
    case Value::Type::Map: {
        const ValueMap &m = *v.ifMap();
        out.push_back(kMap);
        writeSize(out, m.size());
        for (const auto &[k, e] : m) {
            // Keys carry a string tag too, and the reader rejects a key with any other tag.
            writeString(out, k);
            writeValue(out, e);
        }
        break;
    }
    }
}

// Reads values from a byte range without ever stepping past its end. Sizes are checked against what is left
// before anything is allocated, so a hostile size cannot make the decoder allocate without bound.
class Reader
{
public:
    // Keeps a reference, so the byte buffer must outlive the reader.
    explicit Reader(const Bytes &bytes) : m_bytes(bytes) {}

    // Cannot wrap below zero, because the position moves only after a length check and so never
    // passes the end.
    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    bool atEnd() const { return m_pos == m_bytes.size(); }
    const std::string &error() const { return m_error; }

    // Keeps the first error only, with the position where it was found, so an outer level cannot
    // hide the cause. Returns false so that callers can fail and return in one statement.
    bool fail(std::string message)
    {
        if (m_error.empty()) {
            m_error = std::move(message) + " at byte " + std::to_string(m_pos);
        }
        return false;
    }

    bool readByte(std::uint8_t &b)
    {
        if (remaining() < 1) {
            return fail("truncated: expected 1 more byte");
        }
        b = m_bytes[m_pos++];
        return true;
    }

    template <class T> bool readRaw(T &v)
    {
        if (remaining() < sizeof(T)) {
            return fail("truncated: expected " + std::to_string(sizeof(T)) + " more bytes");
        }
        // Copied rather than cast, since the position inside the message need not be aligned for
        // T.
        std::memcpy(&v, m_bytes.data() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return true;
    }

    // minElementBytes: the least number of bytes one element can take, so a count that cannot fit in what is
    // left is rejected at once.
    bool readSize(std::size_t &size, std::size_t minElementBytes)
    {
        std::uint8_t b = 0;
        if (!readByte(b)) {
            return false;
        }
        // Values below 254 are the size itself; 254 announces a 16-bit size and 255 a 32-bit one.
        // The bytes FE 2C 01 therefore give 300.
        if (b < 254) {
            size = b;
        } else if (b == 254) {
            std::uint16_t s = 0;
            if (!readRaw(s)) {
                return false;
            }
            size = s;
        } else {
            std::uint32_t s = 0;
            if (!readRaw(s)) {
                return false;
            }
            size = s;
        }
        // Dividing what is left avoids the overflow that multiplying the size could cause. With 29
        // bytes left and 3 per element, 29 / 3 is 9, so a size of 10 fails.
        if (minElementBytes > 0 && size > remaining() / minElementBytes) {
            return fail("size " + std::to_string(size) + " runs past the end of the message");
        }
        return true;
    }

    bool readStringBody(std::string &s)
    {
        std::size_t n = 0;
        if (!readSize(n, 1)) {
            return false;
        }
        s.assign(reinterpret_cast<const char *>(m_bytes.data() + m_pos), n);
        m_pos += n;
        return true;
    }

    // Reads one value and, for lists and maps, its children at depth + 1. On failure it returns
    // false with the reason in the error and leaves out unassigned; the position may already have
    // moved.
    bool readValue(Value &out, int depth)
    {
        // The limit bounds the recursion, and with it the stack that a deeply nested message can
        // use. The outermost value is at depth 0, so depth kMaxDepth is still accepted.
        if (depth > kMaxDepth) {
            return fail("nesting deeper than " + std::to_string(kMaxDepth));
        }
        std::uint8_t tag = 0;
        if (!readByte(tag)) {
            return false;
        }
        switch (tag) {
        case kNull:
            out = Value();
            return true;
        case kTrue:
            out = Value(true);
            return true;
        case kFalse:
            out = Value(false);
            return true;
        case kInt: {
            std::int64_t i = 0;
            if (!readRaw(i)) {
                return false;
            }
            out = Value(i);
            return true;
        }
        case kDouble: {
            double d = 0;
            if (!readRaw(d)) {
                return false;
            }
            out = Value(d);
            return true;
        }
        case kString: {
            std::string s;
            if (!readStringBody(s)) {
                return false;
            }
            out = Value(std::move(s));
            return true;
        }
        case kBytes: {
            std::size_t n = 0;
            if (!readSize(n, 1)) {
                return false;
            }
            Bytes b(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                    m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
            m_pos += n;
            out = Value(std::move(b));
            return true;
        }
        case kList: {
            std::size_t n = 0;
            // The smallest element is one byte, a bare null or boolean tag, so the count is at
            // most the bytes left and the reserve below stays bounded.
            if (!readSize(n, 1)) {
                return false;
            }
            ValueList list;
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                Value e;
                if (!readValue(e, depth + 1)) {
                    return false;
                }
                list.push_back(std::move(e));
            }
            out = Value(std::move(list));
            return true;
        }
        case kMap: {
            std::size_t n = 0;
            // A key takes at least two bytes (tag, size) and a value one.
            if (!readSize(n, 3)) {
                return false;
            }
            ValueMap map;
            map.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                std::uint8_t keyTag = 0;
                if (!readByte(keyTag)) {
                    return false;
                }
                if (keyTag != kString) {
                    return fail("map key is not text (tag " + std::to_string(keyTag) + ")");
                }
                std::string key;
                if (!readStringBody(key)) {
                    return false;
                }
                Value e;
                if (!readValue(e, depth + 1)) {
                    return false;
                }
                map.set(std::move(key), std::move(e));
            }
            out = Value(std::move(map));
            return true;
        }
        default:
            return fail("unknown tag " + std::to_string(tag));
        }
    }

private:
    const Bytes &m_bytes;
    std::size_t m_pos = 0;
    std::string m_error;
};

// Closes a decode: passes on the reader's error, or fails if bytes remain after the value.
// Trailing bytes go through fail() so that the message gets its position.
Result<Value> finishValue(Reader &r, bool ok, Value v)
{
    if (!ok) {
        return Result<Value>::failure("decode error: " + r.error());
    }
    if (!r.atEnd()) {
        r.fail(std::to_string(r.remaining()) + " unexpected trailing bytes");
        return Result<Value>::failure("decode error: " + r.error());
    }
    return v;
}

} // namespace

// Uses the shortest of three forms. 253 is the single byte FD; 254 needs FE FE 00, because a lone
// FE is the marker for the 16-bit form; 65536 becomes FF 00 00 01 00.
void writeSize(Bytes &out, std::size_t size)
{
    if (size < 254) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        writeRaw(out, static_cast<std::uint16_t>(size));
    } else {
        out.push_back(255);
        writeRaw(out, static_cast<std::uint32_t>(size));
    }
}

Bytes encode(const Value &value)
{
    Bytes out;
    writeValue(out, value);
    return out;
}

Result<Value> decode(const Bytes &bytes)
{
    Reader r(bytes);
    Value v;
    const bool ok = r.readValue(v, 0);
    return finishValue(r, ok, std::move(v));
}

// Writes the method name and the argument with no envelope or count. A call to "go" with a null
// argument is 05 02 67 6F 00.
Bytes encodeCall(const MethodCall &call)
{
    Bytes out;
    writeString(out, call.method);
    writeValue(out, call.argument);
    return out;
}

Result<MethodCall> decodeCall(const Bytes &bytes)
{
    Reader r(bytes);
    Value name;
    // The name is read as a general value, so a wrong type gives an error that names the type
    // found. Only the argument goes through finishValue, as only it must end the message.
    if (!r.readValue(name, 0)) {
        return Result<MethodCall>::failure("decode error: " + r.error());
    }
    if (!name.isString()) {
        return Result<MethodCall>::failure(std::string("decode error: method name is ") + name.typeName() +
                                           ", not text");
    }
    Value arg;
    const bool ok = r.readValue(arg, 0);
    auto v = finishValue(r, ok, std::move(arg));
    if (!v) {
        return Result<MethodCall>::failure(v.error());
    }
    return MethodCall{*name.ifString(), std::move(v).value()};
}

Bytes encodeSuccess(const Value &value)
{
    Bytes out;
    out.push_back(kSuccess);
    writeValue(out, value);
    return out;
}

Bytes encodeError(const std::string &code, const std::string &message, const Value &details)
{
    Bytes out;
    out.push_back(kError);
    writeString(out, code);
    writeString(out, message);
    writeValue(out, details);
    return out;
}

Result<MethodReply> decodeReply(const Bytes &bytes)
{
    // Tested before the reader is used: no bytes at all means not implemented, not a truncated
    // reply.
    if (bytes.empty()) {
        return MethodReply::notImplemented();
    }
    Reader r(bytes);
    std::uint8_t envelope = 0;
    // The result can be ignored, as the message is known to hold at least one byte.
    r.readByte(envelope);
    if (envelope == kSuccess) {
        Value v;
        const bool ok = r.readValue(v, 0);
        auto value = finishValue(r, ok, std::move(v));
        if (!value) {
            return Result<MethodReply>::failure(value.error());
        }
        return MethodReply::success(std::move(value).value());
    }
    if (envelope != kError) {
        return Result<MethodReply>::failure("decode error: unknown reply envelope " +
                                            std::to_string(envelope));
    }
    Value code;
    Value message;
    Value details;
    // Stops at the first value that fails, so the later ones are not read from a wrong position.
    bool ok = r.readValue(code, 0) && r.readValue(message, 0);
    ok = ok && r.readValue(details, 0);
    // Passes a null value because only the checks are wanted here: that the three reads succeeded
    // and nothing follows them.
    auto rest = finishValue(r, ok, Value());
    if (!rest) {
        return Result<MethodReply>::failure(rest.error());
    }
    // The code must be text, but a null message is accepted and becomes an empty string. Details
    // may have any type.
    if (!code.isString() || !(message.isString() || message.isNull())) {
        return Result<MethodReply>::failure("decode error: error reply without a text code and message");
    }
    return MethodReply::error(*code.ifString(), message.isString() ? *message.ifString() : std::string(),
                              std::move(details));
}

} // namespace channel::StandardCodec
