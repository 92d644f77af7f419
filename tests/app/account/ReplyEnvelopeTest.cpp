/*
 * Checks how the body of a reply is sorted into success, failure or unusable, with no network
 * involved. Each row gives a body, the expected kind and one text whose meaning depends on that
 * kind; a single parameterised test reads the body and compares the fields that matter for it. It
 * also checks that fields belonging to another kind stay empty.
 */
#include "app/account/ReplyEnvelope.h"

#include <gtest/gtest.h>

#include <string>

using json = nlohmann::ordered_json;

namespace
{

struct BodyCase {
    const char *name;
    const char *body;
    ReplyEnvelope::Kind kind;
    // Success: the JSON of "data" ("" for none); Failure: the message; Unusable: the reason logged.
    const char *expected;
};

class ReplyEnvelopeTest : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P(ReplyEnvelopeTest, BodyIsReadAsTheServiceMeantIt)
{
    const BodyCase &c = GetParam();
    const ReplyEnvelope envelope = ReplyEnvelope::read(QByteArray(c.body));
    // Stops here on a wrong kind, because the expected text would then be compared with a field it
    // was not written for.
    ASSERT_EQ(envelope.kind, c.kind);
    const QString expected = QString::fromUtf8(c.expected);
    switch (c.kind) {
    case ReplyEnvelope::Kind::Success:
        // Empty text stands for no data at all. A data field of null is something else: it is
        // present and holds JSON null, so that row expects the text null.
        if (expected.isEmpty())
            EXPECT_FALSE(envelope.data.has_value());
        else
            EXPECT_EQ(envelope.data, json::parse(c.expected));
        EXPECT_TRUE(envelope.message.isEmpty());
        break;
    case ReplyEnvelope::Kind::Failure:
        EXPECT_EQ(envelope.message, expected);
        EXPECT_FALSE(envelope.data.has_value());
        EXPECT_TRUE(envelope.reason.isEmpty());
        break;
    case ReplyEnvelope::Kind::Unusable:
        EXPECT_EQ(envelope.reason, expected);
        // The user gets one fixed sentence for all unusable bodies; the exact cause is found only
        // in the reason.
        EXPECT_EQ(envelope.message, QStringLiteral("账号服务的回复无法识别"));
        EXPECT_FALSE(envelope.data.has_value());
        break;
    }
}

using K = ReplyEnvelope::Kind;

// Only a numeric zero means success: 0.0 counts, while "0" and false are failures. A failure shows
// msg if it is text, otherwise the code as written in JSON, so "0" keeps its quotes and a msg of 7
// is passed over. With neither a code nor a msg, the general sentence is used.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReplyEnvelopeTest,
    ::testing::Values(
        // Good envelopes.
        BodyCase{"CodeZeroWithObject", R"({"code":0,"data":{"token":"t"}})", K::Success, R"({"token":"t"})"},
        BodyCase{"CodeZeroWithoutData", R"({"code":0})", K::Success, ""},
        BodyCase{"CodeZeroWithNullData", R"({"code":0,"data":null})", K::Success, "null"},
        BodyCase{"CodeZeroAsDouble", R"({"code":0.0,"data":[1]})", K::Success, "[1]"},
        BodyCase{"CodeZeroWithMessageToo", R"({"code":0,"msg":"ok","data":2})", K::Success, "2"},
        // Bad codes.
        BodyCase{"CodeOneWithMessage", R"({"code":1,"msg":"密码错误","data":{}})", K::Failure, "密码错误"},
        BodyCase{"NegativeCodeWithoutMessage", R"({"code":-3})", K::Failure, "账号服务报告了错误（代码-3）"},
        BodyCase{"FractionalCode", R"({"code":0.5})", K::Failure, "账号服务报告了错误（代码0.5）"},
        // Missing fields.
        BodyCase{"EmptyObject", "{}", K::Failure, "账号服务的回复无法识别"},
        BodyCase{"DataWithoutCode", R"({"data":1})", K::Failure, "账号服务的回复无法识别"},
        BodyCase{"MessageWithoutCode", R"({"msg":"维护中"})", K::Failure, "维护中"},
        // Wrong types.
        BodyCase{"CodeAsText", R"({"code":"0"})", K::Failure, R"(账号服务报告了错误（代码"0"）)"},
        BodyCase{"CodeAsFalse", R"({"code":false})", K::Failure, "账号服务报告了错误（代码false）"},
        BodyCase{"CodeAsNull", R"({"code":null,"msg":7})", K::Failure, "账号服务报告了错误（代码null）"},
        BodyCase{"MessageAsNumber", R"({"code":2,"msg":7})", K::Failure, "账号服务报告了错误（代码2）"},
        // Not an envelope at all.
        BodyCase{"NotJson", "<html>502</html>", K::Unusable, "the reply is not JSON"},
        BodyCase{"EmptyBody", "", K::Unusable, "the reply is not JSON"},
        BodyCase{"CutShort", R"({"code":0,"data":)", K::Unusable, "the reply is not JSON"},
        BodyCase{"JsonNull", "null", K::Unusable, "the reply is JSON null"},
        BodyCase{"JsonList", R"([{"code":0}])", K::Unusable, "the reply is not a JSON object"},
        BodyCase{"JsonNumber", "0", K::Unusable, "the reply is not a JSON object"}),
    [](const ::testing::TestParamInfo<BodyCase> &info) { return std::string(info.param.name); });

} // namespace
