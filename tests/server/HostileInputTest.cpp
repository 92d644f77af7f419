// Hostile requests each get a clean failure envelope, and none of them stores anything.
#include "server/Crypto.h"
#include "tests/server/TestBackend.h"

#include <gtest/gtest.h>

namespace server::test
{
namespace
{

using Json = nlohmann::ordered_json;

// What goes into the token header. Unknown is a freshly generated token that was never issued,
// Malformed is SQL text, and Expired was genuine until the clock moved on.
enum class Auth { None, Valid, Unknown, Malformed, Expired };

// Both status and code are needed to tell outcomes apart: a failed login is HTTP 200 with code 2,
// while an oversized body is HTTP 413 with code 6.
struct HostileCase {
    const char *name;
    std::string path;
    std::string body;
    Auth auth;
    int status;
    int code;
};

// Opens and closes depth arrays, so nested(3) gives [[[]]]. The 20000 levels used below make a
// body of about 40,000 bytes, which stays under the service's 64 KiB limit and so tests the
// nesting rather than the size.
std::string nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The first quote would end a string literal in a query pasted together from text. The value
// serves as a name, a password and a token, and in the last test as a password that must work.
const std::string kSql = "x' OR '1'='1'; DROP TABLE users; --";

std::vector<HostileCase> cases()
{
    // Only serialises its argument, so the registration row SqlInEmail can use it as well.
    const auto login = [](const Json &body) { return body.dump(); };
    // In these rows code 1 stands for unacceptable input, 2 for a failed login, 3 for a token that
    // is not accepted, 6 for a body over the limit and 7 for an unknown path. A row with a valid
    // token gets past the sign-in check, so its failure comes from the body or the path.
    return {
        {"SqlInLoginName", "/m/api/login", login({{"username", kSql}, {"password", "secret-1"}}), Auth::None,
         200, 2},
        {"SqlInLoginPassword", "/m/api/login", login({{"username", "alice"}, {"password", kSql}}), Auth::None,
         200, 2},
        {"SqlInBoth", "/m/api/login", login({{"username", "' OR 1=1 --"}, {"password", "' OR ''='"}}),
         Auth::None, 200, 2},
        {"SqlInEmail", "/m/api/register",
         login({{"userName", "x"}, {"email", "a@b.co' OR 1=1 --"}, {"phoneNumber", ""}, {"password", "p"}}),
         Auth::None, 200, 1},
        {"SqlInTokenHeader", "/m/api/user_info", "{}", Auth::Malformed, 200, 3},
        {"UnknownToken", "/m/api/upload_config", R"({"langCode":"en"})", Auth::Unknown, 200, 3},
        {"ExpiredTokenUpload", "/m/api/upload_config", R"({"langCode":"en"})", Auth::Expired, 200, 3},
        {"NoTokenUpload", "/m/api/upload_config", R"({"langCode":"en"})", Auth::None, 200, 3},
        {"NotJson", "/m/api/login", "username=alice&password=secret-1", Auth::None, 200, 1},
        {"EmptyBody", "/m/api/register", "", Auth::None, 200, 1},
        {"JsonArray", "/m/api/login", R"(["alice","secret-1"])", Auth::None, 200, 1},
        {"JsonNull", "/m/api/login", "null", Auth::None, 200, 1},
        {"JsonText", "/m/api/upload_config", R"("{\"langCode\":\"en\"}")", Auth::Valid, 200, 1},
        {"TruncatedJson", "/m/api/upload_config", R"({"langCode":"en")", Auth::Valid, 200, 1},
        {"DeepNesting", "/m/api/upload_config", R"({"a":)" + nested(20000) + "}", Auth::Valid, 200, 1},
        {"InvalidUtf8", "/m/api/register",
         "{\"userName\":\"\xff\xfe\",\"email\":\"a@b.co\",\"phoneNumber\":\"\",\"password\":\"p\"}",
         Auth::None, 200, 1},
        {"NumberAsName", "/m/api/login", R"({"username":12345,"password":"secret-1"})", Auth::None, 200, 1},
        {"NullPassword", "/m/api/login", R"({"username":"alice","password":null})", Auth::None, 200, 1},
        {"ListAsUserName", "/m/api/register",
         R"({"userName":["bob"],"email":"bob@b.co","phoneNumber":"","password":"p"})", Auth::None, 200, 1},
        {"ObjectAsPhone", "/m/api/register",
         R"({"userName":"bob","email":"bob@b.co","phoneNumber":{"$ne":""},"password":"p"})", Auth::None, 200,
         1},
        {"MissingPassword", "/m/api/login", R"({"username":"alice"})", Auth::None, 200, 1},
        {"MissingPhone", "/m/api/register", R"({"userName":"bob","email":"bob@b.co","password":"p"})",
         Auth::None, 200, 1},
        {"ControlCharInName", "/m/api/register",
         R"({"userName":"bo\u0000b","email":"bob@b.co","phoneNumber":"","password":"p"})", Auth::None, 200,
         1},
        {"NewlineInPhone", "/m/api/register",
         R"({"userName":"bob","email":"bob@b.co","phoneNumber":"1\n2","password":"p"})", Auth::None, 200, 1},
        {"HugeName", "/m/api/register",
         Json({{"userName", std::string(5000, 'b')},
               {"email", "bob@b.co"},
               {"phoneNumber", ""},
               {"password", "p"}})
             .dump(),
         Auth::None, 200, 1},
        {"HugeBody", "/m/api/upload_config", Json({{"blob", std::string(100 * 1024, 'x')}}).dump(),
         Auth::Valid, 413, 6},
        {"UnknownPath", "/m/api/delete_user", "{}", Auth::Valid, 404, 7},
        {"PathTraversal", "/m/api/../../etc/passwd", "{}", Auth::None, 404, 7},
    };
}

class HostileInputTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        m_backend = std::make_unique<TestBackend>(GetParam());
        // A skip in SetUp also keeps the test body from running, so no test meets the null
        // m_service left behind here.
        if (!m_backend->skipReason().empty())
            GTEST_SKIP() << m_backend->skipReason();
        m_service = std::make_unique<RunningService>(m_backend->storage());
    }

    std::unique_ptr<TestBackend> m_backend;
    // Declared after the backend so that it is destroyed first, while the storage it was given
    // still exists.
    std::unique_ptr<RunningService> m_service;
};

TEST_P(HostileInputTest, EachGetsACleanEnvelopeAndNothingIsStored)
{
    m_service->post("/m/api/register", Json{{"userName", "alice"},
                                            {"email", "alice@example.com"},
                                            {"phoneNumber", ""},
                                            {"password", "secret-1"}});
    // Signs in again on each call, so alice can hold an expired and a current token at the same
    // time.
    const auto signIn = [&] {
        return m_service->post("/m/api/login", Json{{"username", "alice"}, {"password", "secret-1"}})
            .json["data"]
            .value("token", "");
    };
    const auto expired = signIn();
    // Moves the service's clock on by 86,400 seconds, one day. The first token has to be issued
    // before this step and the second after it, or the two would not differ in validity.
    m_service->advance(24 * 3600);
    const auto valid = signIn();
    ASSERT_TRUE(Crypto::looksLikeToken(valid));

    auto &storage = m_backend->storage();
    // Counted after alice has registered, so any difference at the end comes from the hostile
    // cases.
    const auto usersBefore = storage.countUsers();
    for (const auto &c : cases()) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers;
        switch (c.auth) {
        case Auth::None:
            break;
        case Auth::Valid:
            headers.emplace("token", valid);
            break;
        case Auth::Unknown:
            headers.emplace("token", Crypto::newToken());
            break;
        case Auth::Malformed:
            headers.emplace("token", kSql);
            break;
        case Auth::Expired:
            headers.emplace("token", expired);
            break;
        }
        const auto reply = m_service->post(c.path, c.body, headers);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // Has to stop the test on failure, because value() on JSON that is not an object throws.
        ASSERT_TRUE(reply.json.is_object()) << reply.body;
        EXPECT_EQ(reply.json.value("code", -1), c.code) << reply.body;
        ASSERT_TRUE(reply.json["msg"].is_string()) << reply.body;
        EXPECT_FALSE(reply.json["msg"].get<std::string>().empty());
        EXPECT_FALSE(reply.json.contains("data")) << reply.body;
    }

    EXPECT_EQ(storage.countUsers(), usersBefore);
    EXPECT_FALSE(storage.findUserByLogin("bob"));
    // The upload rows with a valid token act as alice, so a configuration wrongly accepted from
    // one of them would turn up under her id.
    EXPECT_FALSE(storage.loadConfig(storage.findUserByLogin("alice")->id));
    // The service still works for the honest user afterwards.
    EXPECT_EQ(m_service->post("/m/api/user_info", "{}", {{"token", valid}}).json.value("code", -1), 0);
}

TEST_P(HostileInputTest, MetacharactersInAcceptedFieldsAreStoredVerbatim)
{
    // Quotes, semicolons and SQL words are legal here, unlike the control characters refused
    // above. They must be kept as they are, neither escaped nor stripped.
    const std::string name = "o'brien\"; DELETE FROM users; --";
    const std::string phone = "+86 (10) 5555-'0'";
    const auto registered = m_service->post("/m/api/register", Json{{"userName", name},
                                                                    {"email", "o'brien@example.com"},
                                                                    {"phoneNumber", phone},
                                                                    {"password", kSql}});
    ASSERT_EQ(registered.json.value("code", -1), 0) << registered.body;
    // Signs in with the phone number as the login, so its quotes pass through a lookup as well as
    // an insert. The password full of SQL must match its stored hash too.
    const auto reply = m_service->post("/m/api/login", Json{{"username", phone}, {"password", kSql}});
    ASSERT_EQ(reply.json.value("code", -1), 0) << reply.body;
    EXPECT_EQ(reply.json["data"]["user_name"], name);
    EXPECT_EQ(reply.json["data"]["email"], "o'brien@example.com");
    // One user left shows that the DELETE inside the name stayed plain text.
    EXPECT_EQ(m_backend->storage().countUsers(), 1);
}

// Runs each test once per backend, with the backend's name as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Backends, HostileInputTest, ::testing::ValuesIn(TestBackend::names()),
                         [](const auto &info) { return info.param; });

} // namespace
} // namespace server::test
