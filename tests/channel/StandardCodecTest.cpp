/*
 * Checks the binary codec in both directions: values, calls and replies must survive encoding and
 * decoding, and damaged bytes must give a telling error instead of a value. Two parameterised
 * suites run over tables of cases, so covering another value or another kind of damage takes one
 * more row. Separate tests cover map order, the nesting limit, the call and reply envelopes and
 * the checked accessors of Value. Decoding returns a result whose ok() is asserted before its
 * value or error is read.
 */
#include "channel/StandardCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace channel;

namespace
{

// Each element equals its index, so a lost or swapped element shows in the comparison and not only
// a wrong length.
ValueList intsList(std::size_t n)
{
    ValueList l;
    l.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        l.emplace_back(static_cast<std::int64_t>(i));
    }
    return l;
}

struct RoundTripCase {
    // Becomes part of the test's name, so it must be unique within the table and use only letters,
    // digits and underscores, as GoogleTest requires.
    std::string name;
    Value value;
    // Bytes the size field of the outermost text/bytes/list/map takes (0: no size field).
    std::size_t sizeFieldBytes;
};

// Mixes the value types on purpose, including a key whose value is null, which must come back as
// present, and an empty map inside a map.
ValueMap statusMap()
{
    return ValueMap{{"version", 3},
                    {"panelTemp", 21.5},
                    {"mode", 4},
                    {"docTemp", Value()},
                    {"envTemp", 30.0},
                    {"name", "设备"},
                    {"power", 99.865},
                    {"lastMode", 2},
                    {"nested", ValueMap{{"a", ValueList{1, 2.5, "x", Value(), true}}, {"b", ValueMap{}}}}};
}

std::vector<RoundTripCase> roundTripCases()
{
    // The sizes sit on both sides of each change of form. Up to 253 the size is a single byte; 254
    // and 255 are taken as markers, so a text of 254 bytes already needs the marker and two more
    // bytes, 3 in all. From 65536 on it is a marker and four bytes, 5 in all.
    return {
        {"null", Value(), 0},
        {"true", Value(true), 0},
        {"false", Value(false), 0},
        {"zero", Value(0), 0},
        {"negative", Value(-1), 0},
        {"int64_min", Value(std::numeric_limits<std::int64_t>::min()), 0},
        {"int64_max", Value(std::numeric_limits<std::int64_t>::max()), 0},
        {"double", Value(99.865), 0},
        {"negative_zero", Value(-0.0), 0},
        {"nan", Value(std::numeric_limits<double>::quiet_NaN()), 0},
        {"inf", Value(std::numeric_limits<double>::infinity()), 0},
        {"minus_inf", Value(-std::numeric_limits<double>::infinity()), 0},
        {"empty_text", Value(""), 1},
        {"chinese_text", Value("当前模式:自动模式"), 1},
        {"text_253", Value(std::string(253, 'a')), 1},
        {"text_254", Value(std::string(254, 'a')), 3},
        {"text_255", Value(std::string(255, 'a')), 3},
        {"text_65535", Value(std::string(65535, 'a')), 3},
        {"text_65536", Value(std::string(65536, 'a')), 5},
        {"bytes", Value(Bytes{0, 1, 0x7f, 0x80, 0xff}), 1},
        {"bytes_254", Value(Bytes(254, 0xab)), 3},
        {"list_mixed", Value(ValueList{1, -2.5, "x", Value(), false, Bytes{9}}), 1},
        {"list_253", Value(intsList(253)), 1},
        {"list_254", Value(intsList(254)), 3},
        {"list_65535", Value(intsList(65535)), 3},
        {"list_65536", Value(intsList(65536)), 5},
        {"map_nested", Value(statusMap()), 1},
        {"map_chinese_keys", Value(ValueMap{{"名称", "冷板"}, {"", 0}}), 1},
    };
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(RoundTrip, DecodesToTheSameValueWithTheCompactSizeForm)
{
    const auto &c = GetParam();
    const Bytes bytes = StandardCodec::encode(c.value);
    auto decoded = StandardCodec::decode(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // The nan row needs Value's comparison to treat two NaNs as equal, which plain doubles do not.
    EXPECT_EQ(decoded.value(), c.value) << decoded.value().debugString();
    EXPECT_EQ(decoded.value().type(), c.value.type());
    if (c.sizeFieldBytes > 0) {
        // Byte 0 is the type tag, so the size field starts at byte 1. For text_254 that byte is
        // 254, which gives 3.
        const std::uint8_t first = bytes.at(1);
        const std::size_t field = first < 254 ? 1 : first == 254 ? 3 : 5;
        EXPECT_EQ(field, c.sizeFieldBytes);
    }
    // Since 0.0 == -0.0 holds, the comparison above cannot notice a lost sign; signbit can.
    if (const double *d = c.value.ifDouble(); d && *d == 0.0) {
        EXPECT_EQ(std::signbit(*d), std::signbit(*decoded.value().ifDouble()));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, RoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto &info) { return info.param.name; });

TEST(StandardCodec, MapKeepsInsertionOrder)
{
    // The keys are deliberately out of alphabetical order: a sorting map would return a, m, z.
    ValueMap m{{"z", 1}, {"a", 2}, {"m", 3}};
    auto decoded = StandardCodec::decode(StandardCodec::encode(Value(m)));
    ASSERT_TRUE(decoded.ok());
    std::vector<std::string> keys;
    for (const auto &[k, v] : *decoded.value().ifMap()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
}

struct MalformedCase {
    std::string name;
    Bytes bytes;
    // Only a part of the message, searched for within the whole, so the rest of the wording may
    // change.
    std::string expectedError;
};

// Wraps a null in the given number of one-element lists: depth 2 gives 7 1 7 1 0.
Bytes nested(int depth)
{
    Bytes b;
    for (int i = 0; i < depth; ++i) {
        b.push_back(7); // list
        b.push_back(1); // of one
    }
    b.push_back(0);
    return b;
}

std::vector<MalformedCase> malformedCases()
{
    // The two huge claims announce billions of entries with almost no bytes behind them, so the
    // size must be checked against the remaining input before memory is set aside. {7, 2, 0}
    // claims two elements with one byte left and is refused for its size too, while
    // map_value_missing passes that check and fails only when the value is read. The integer key
    // in map_key_not_text is complete, so only its type can be at fault.
    return {
        {"empty", {}, "truncated"},
        {"unknown_tag", {42}, "unknown tag 42"},
        {"int_truncated", {3, 1, 2, 3}, "truncated"},
        {"double_truncated", {4, 0, 0}, "truncated"},
        {"text_size_past_end", {5, 10, 'a', 'b'}, "runs past the end"},
        {"text_size_field_truncated", {5, 254, 1}, "truncated"},
        {"huge_list_claim", {7, 255, 0xff, 0xff, 0xff, 0x7f}, "runs past the end"},
        {"huge_bytes_claim", {6, 255, 0xff, 0xff, 0xff, 0xff, 1}, "runs past the end"},
        {"list_element_missing", {7, 2, 0}, "runs past the end"},
        {"map_value_missing", {8, 1, 5, 1, 'k'}, "truncated"},
        {"map_key_not_text", {8, 1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "map key is not text"},
        {"trailing_bytes", {0, 0}, "trailing"},
        {"too_deep", nested(StandardCodec::kMaxDepth + 2), "nesting deeper"},
    };
}

class Malformed : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(Malformed, IsAClearDecodeError)
{
    const auto &c = GetParam();
    auto decoded = StandardCodec::decode(c.bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(c.expectedError), std::string::npos) << decoded.error();
}

INSTANTIATE_TEST_SUITE_P(Bytes, Malformed, ::testing::ValuesIn(malformedCases()),
                         [](const auto &info) { return info.param.name; });

TEST(StandardCodec, NestingAtTheLimitDecodes)
{
    // Exactly kMaxDepth lists must still decode, so the guard against deep nesting does not refuse
    // permitted input.
    EXPECT_TRUE(StandardCodec::decode(nested(StandardCodec::kMaxDepth)).ok());
}

TEST(StandardCodec, CallAndRepliesRoundTrip)
{
    auto call = StandardCodec::decodeCall(StandardCodec::encodeCall({"cmd", ValueMap{{"hex", "4e000101"}}}));
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_EQ(call.value().method, "cmd");
    EXPECT_EQ(*call.value().argument.find("hex"), Value("4e000101"));

    auto ok = StandardCodec::decodeReply(StandardCodec::encodeSuccess(Value(47.5)));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().kind, MethodReply::Kind::Success);
    EXPECT_EQ(ok.value().value, Value(47.5));

    auto err = StandardCodec::decodeReply(StandardCodec::encodeError("bad-args", "no \"hex\"", Value(3)));
    ASSERT_TRUE(err.ok());
    EXPECT_EQ(err.value().kind, MethodReply::Kind::Error);
    EXPECT_EQ(err.value().code, "bad-args");
    EXPECT_EQ(err.value().message, "no \"hex\"");
    EXPECT_EQ(err.value().details, Value(3));

    // An empty reply is itself a valid message and means that the method is not implemented, so it
    // must not be reported as truncated.
    auto ni = StandardCodec::decodeReply({});
    ASSERT_TRUE(ni.ok());
    EXPECT_EQ(ni.value().kind, MethodReply::Kind::NotImplemented);
}

TEST(StandardCodec, MalformedCallsAndRepliesAreErrors)
{
    EXPECT_FALSE(StandardCodec::decodeCall({3, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok()); // name is an int
    EXPECT_FALSE(StandardCodec::decodeCall({5, 3, 'c', 'm'}).ok());               // name truncated
    EXPECT_FALSE(StandardCodec::decodeReply({9}).ok());                           // unknown envelope
    EXPECT_FALSE(StandardCodec::decodeReply({1, 5, 1, 'c'}).ok());                // error without message
}

TEST(Value, CheckedAccessorsReportTheWrongType)
{
    Value text("12");
    // Accessors check the type and do not parse: the text "12" is not turned into the number 12.
    auto asInt = text.toInt();
    ASSERT_FALSE(asInt.ok());
    EXPECT_EQ(asInt.error(), "expected int, got text");
    EXPECT_EQ(asInt.valueOr(-1), -1);

    EXPECT_EQ(Value(3).toDouble().value(), 3.0); // integers read as doubles
    EXPECT_FALSE(Value(3.5).toInt().ok());       // but not the other way round
    EXPECT_FALSE(Value().toString().ok());
    EXPECT_EQ(Value(ValueMap{{"a", 1}}).find("a")->toInt().value(), 1);
    // Looking up a key in something that is not a map gives null, just as a pointer result allows,
    // and not a failure.
    EXPECT_EQ(Value(ValueList{}).find("a"), nullptr);
}

} // namespace
