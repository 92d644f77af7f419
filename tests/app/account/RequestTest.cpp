/*
 * Drives a Request against a scripted HTTP server in the same process and checks what went over
 * the wire, what came back and what was logged. The shared fixture starts the server and builds
 * the client on its address. Its post() helper turns the event loop until the call ends and hands
 * back an Outcome, which tests compare with the server's recorded requests and the captured log.
 * Table-driven fixtures derive from it for reply envelopes, message languages, redirects and base
 * addresses. Global and the log sink are shared by the whole process, so set-up and tear-down both
 * reset them.
 */
#include "app/account/Request.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/i18n/MyLocalizations.h"
#include "tests/app/account/EventLoopWait.h"
#include "tests/fakes/ScriptableHttpServer.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace
{

// What the callbacks of one post() reported. Counters instead of flags, so that a success followed
// by a failure, or the same callback run twice, shows up as a number other than 1.
struct Outcome {
    int successes = 0;
    int failures = 0;
    std::optional<json> data;
    // Tells a reply without data from one whose data is JSON null: {"code":0} leaves this false,
    // while {"code":0,"data":null} sets it, because the optional then holds a null value.
    bool hadData = false;
    QString message;
    int callbacks() const { return successes + failures; }
};

class RequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first so that a user or version left in Global by an earlier test cannot show up
        // in this test's headers and bodies.
        Global::resetForTests();
        // The lambda holds this, so TearDown has to take the sink away before the fixture is
        // destroyed.
        LogUtil::setSink([this](const std::string &line) { m_log.push_back(line); });
        ASSERT_TRUE(m_server.listen());
        // Built after listen() so that the client gets the address of a server that is already
        // listening. Tests about slow replies replace the 2 s deadline.
        m_request = std::make_unique<Request>(QUrl(m_server.baseAddress()), 2s);
    }

    void TearDown() override
    {
        LogUtil::setSink({});
        Global::resetForTests();
    }

    // Posts and runs the loop until a callback ran or the client logged why it ignored the reply. The
    // outcome keeps counting callbacks that might come later.
    std::shared_ptr<const Outcome> post(const QString &path, json params = json::object())
    {
        // Both callbacks hold a share of the outcome, so one that runs after post() has returned
        // still writes to live memory, and the caller sees the count change.
        auto outcome = std::make_shared<Outcome>();
        // Remembered so that lines logged by earlier calls of the same test do not end the wait
        // below.
        const std::size_t logBefore = m_log.size();
        m_request->post(
            path, std::move(params),
            [outcome](const std::optional<json> &data) {
                ++outcome->successes;
                outcome->hadData = data.has_value();
                outcome->data = data;
            },
            [outcome](const QString &message) {
                ++outcome->failures;
                outcome->message = message;
            });
        // Callers may rely on the callbacks coming from the event loop, even when the address is
        // refused without a connection.
        EXPECT_EQ(outcome->callbacks(), 0) << "callbacks must not run before post returns";
        EXPECT_TRUE(waitUntil([&] { return outcome->callbacks() > 0 || m_log.size() > logBefore; }));
        // Gives a wrong second callback the chance to run before the caller looks at the counts.
        drainEvents();
        return outcome;
    }

    // Reads the newest request the server has recorded, so call it after post() has returned and
    // before the next post.
    json lastBody() const
    {
        EXPECT_FALSE(m_server.received().empty());
        return json::parse(m_server.received().back().body.toStdString());
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    // The log goes first of the three, which works because TearDown has already removed the sink
    // that writes to it.
    ScriptableHttpServer m_server;
    std::unique_ptr<Request> m_request;
    std::vector<std::string> m_log;
};

// The same client posts three times while the user in Global changes, which shows that the token
// is looked up for each call and not kept from construction or from the previous call.
TEST_F(RequestTest, TokenHeaderIsSentOnlyWhileSignedIn)
{
    m_server.setReply("/m/api/x", {200, R"({"code":0})"});

    post("/m/api/x");
    EXPECT_FALSE(m_server.received().back().hasHeader("token"));

    User user;
    user.userName = "li";
    user.token = "tok-123";
    Global::instance().user = user;
    post("/m/api/x");
    EXPECT_EQ(m_server.received().back().header("token"), "tok-123");

    Global::instance().user.reset();
    post("/m/api/x");
    EXPECT_FALSE(m_server.received().back().hasHeader("token"));
}

// The access manager is found as a child object of the Request. One must exist after the first
// post, and still just one after the second, so the calls share it.
TEST_F(RequestTest, NetworkStackIsMadeAtTheFirstCallNotBefore)
{
    // Runs before the first post, so it must cope with there being no network stack and must not
    // create one.
    m_request->closeIdleConnections();
    EXPECT_TRUE(m_request->findChildren<QNetworkAccessManager *>().isEmpty());

    m_server.setReply("/m/api/x", {200, R"({"code":0})"});
    EXPECT_EQ(post("/m/api/x")->successes, 1);
    EXPECT_EQ(m_request->findChildren<QNetworkAccessManager *>().size(), 1);
    EXPECT_EQ(post("/m/api/x")->successes, 1);
    EXPECT_EQ(m_request->findChildren<QNetworkAccessManager *>().size(), 1);
}

// Values from Global win over parameters of the same name: the caller's platform "forged" becomes
// "macOS 14.1" and dev_version 9 becomes 2. Other parameters, such as username, pass through
// unchanged.
TEST_F(RequestTest, IdentificationFieldsAreAddedAndOverwriteSameNamedParams)
{
    Global &global = Global::instance();
    global.softVersion = "1.4.2";
    global.softBuildVersion = "2110121025";
    global.fan.version = 2;
    global.serialNumber = "1734230000000";
    global.platform = "macOS 14.1";
    global.config.langCode = "en";
    m_server.setReply("/m/api/login", {200, R"({"code":0})"});

    post("/m/api/login",
         {{"username", "li"}, {"password", "pw"}, {"platform", "forged"}, {"dev_version", 9}});

    const ScriptableHttpServer::Received &received = m_server.received().back();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(received.header("accept-language"), "en");
    const json body = lastBody();
    const json expected = {
        {"username", "li"},   {"password", "pw"},      {"platform", "macOS 14.1"},        {"dev_version", 2},
        {"version", "1.4.2"}, {"build", "2110121025"}, {"serial_number", "1734230000000"}};
    // ordered_json compares members in order, so two objects with the same members in another
    // order would differ. Converting both sides to the sorted json type makes the check
    // independent of the order in which the client adds its fields.
    EXPECT_EQ(nlohmann::json(body), nlohmann::json(expected));
}

// SetUp has just reset Global, so these are its starting values. The fields must still be in the
// body, as empty texts and the number 0, and the language falls back to "zh".
TEST_F(RequestTest, UnsetIdentificationIsSentAsEmptyTexts)
{
    m_server.setReply("/m/api/user_info", {200, R"({"code":0})"});
    post("/m/api/user_info");
    const json body = lastBody();
    EXPECT_EQ(body["version"], "");
    EXPECT_EQ(body["build"], "");
    EXPECT_EQ(body["serial_number"], "");
    EXPECT_EQ(body["platform"], "");
    EXPECT_EQ(body["dev_version"], 0);
    EXPECT_EQ(m_server.received().back().header("accept-language"), "zh");
}

// One reply of the service (or none at all) and what the caller must see.
struct EnvelopeCase {
    // Becomes the last part of the test's name, so it may hold letters, digits and underscores but
    // no blanks or hyphens, and must be unique within the table.
    const char *name;
    int status; // 0: nobody listens on the port
    const char *body;
    // Failure and Unreadable both end in the failure callback. Unreadable also demands the fixed
    // message as the whole text and one log line with the reason; Failure checks just for a part
    // of the message.
    enum { Success, Failure, Unreadable } expect;
    // JSON of "data" ("" for none), a part of the failure text, or the reason logged for an unreadable reply
    const char *dataOrMessage;
};

class EnvelopeTest : public RequestTest, public ::testing::WithParamInterface<EnvelopeCase>
{
};

TEST_P(EnvelopeTest, ReplyIsUnpackedIntoExactlyOneCallback)
{
    const EnvelopeCase &c = GetParam();
    // To get a port that refuses connections, let the system pick a free one by listening on port
    // 0, note its number and close it again. The case relies on no other process taking that port
    // before the post.
    if (c.status == 0) {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 freePort = probe.serverPort();
        probe.close();
        m_request->setBaseAddress(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort)));
    } else {
        m_server.setReply("/m/api/x", {c.status, c.body});
    }

    const auto outcome = post("/m/api/x");

    switch (c.expect) {
    case EnvelopeCase::Success:
        ASSERT_EQ(outcome->successes, 1);
        EXPECT_EQ(outcome->failures, 0);
        if (std::string(c.dataOrMessage).empty())
            EXPECT_FALSE(outcome->hadData);
        else
            EXPECT_EQ(outcome->data, json::parse(c.dataOrMessage));
        break;
    case EnvelopeCase::Failure:
        EXPECT_EQ(outcome->successes, 0);
        ASSERT_EQ(outcome->failures, 1);
        EXPECT_TRUE(outcome->message.contains(QString::fromUtf8(c.dataOrMessage)))
            << outcome->message.toStdString();
        break;
    case EnvelopeCase::Unreadable:
        // Whoever waits (a busy button) hears the end with a message; the log says what was wrong.
        EXPECT_EQ(outcome->successes, 0);
        ASSERT_EQ(outcome->failures, 1);
        EXPECT_EQ(outcome->message, QStringLiteral("账号服务的回复无法识别"));
        // Nothing else logs in this test, so the one line must carry both the reason and the path
        // of the call.
        ASSERT_EQ(m_log.size(), 1u);
        EXPECT_NE(m_log.front().find(c.dataOrMessage), std::string::npos) << m_log.front();
        EXPECT_NE(m_log.front().find("/m/api/x"), std::string::npos) << m_log.front();
        break;
    }
}

// The code counts as success when it is the number zero: 0.0 passes, the text "0" does not. A
// failing reply shows its msg if it has one, otherwise a text with the code, such as 代码7 for 7.
// The HTTP status outranks the body: with status 500 even {"code":0} is a failure. An object
// without a code fails with the same message as an unreadable reply, but is listed under Failure
// because no log line is checked for it.
INSTANTIATE_TEST_SUITE_P(
    Replies, EnvelopeTest,
    ::testing::Values(
        EnvelopeCase{"CodeZeroWithoutData", 200, R"({"code":0})", EnvelopeCase::Success, ""},
        EnvelopeCase{"CodeZeroWithNullData", 200, R"({"code":0,"data":null})", EnvelopeCase::Success, "null"},
        EnvelopeCase{"CodeZeroWithList", 200, R"({"code":0,"data":["a","b"]})", EnvelopeCase::Success,
                     R"(["a","b"])"},
        EnvelopeCase{"CodeZeroAsDouble", 200, R"({"code":0.0,"data":1})", EnvelopeCase::Success, "1"},
        EnvelopeCase{"CodeOneWithMessage", 200, R"({"code":1,"msg":"密码错误"})", EnvelopeCase::Failure,
                     "密码错误"},
        EnvelopeCase{"CodeAsTextIsNotSuccess", 200, R"({"code":"0","msg":"bad"})", EnvelopeCase::Failure,
                     "bad"},
        EnvelopeCase{"CodeWithoutMessage", 200, R"({"code":7})", EnvelopeCase::Failure, "代码7"},
        EnvelopeCase{"NoCodeNoMessage", 200, R"({"data":1})", EnvelopeCase::Failure, "账号服务的回复无法识别"},
        EnvelopeCase{"JsonNull", 200, "null", EnvelopeCase::Unreadable, "JSON null"},
        EnvelopeCase{"JsonList", 200, "[]", EnvelopeCase::Unreadable, "not a JSON object"},
        EnvelopeCase{"NotJson", 200, "not json", EnvelopeCase::Unreadable, "not JSON"},
        EnvelopeCase{"EmptyBody", 200, "", EnvelopeCase::Unreadable, "not JSON"},
        EnvelopeCase{"JsonText", 200, R"("ok")", EnvelopeCase::Unreadable, "not a JSON object"},
        // The client's errors are said in words of the string tables, not in the client's own text.
        EnvelopeCase{"Http500", 500, R"({"code":1,"msg":"boom"})", EnvelopeCase::Failure,
                     "账号服务出错，请稍后再试"},
        EnvelopeCase{"Http500WithSuccessEnvelope", 500, R"({"code":0})", EnvelopeCase::Failure,
                     "账号服务出错，请稍后再试"},
        EnvelopeCase{"ConnectionRefused", 0, "", EnvelopeCase::Failure, "账号服务拒绝了连接，请稍后再试"}),
    [](const ::testing::TestParamInfo<EnvelopeCase> &info) { return std::string(info.param.name); });

// The reply is due after 400 ms and the deadline ends the call at 100 ms, so the failure must come
// first and the late success must not add a second callback.
TEST_F(RequestTest, ReplyAfterTheDeadlineGivesExactlyOneFailure)
{
    m_request->setDeadline(100ms);
    m_server.setReply("/m/api/slow", {200, R"({"code":0,"data":1})", 400ms});
    // Created before the post so that the server's signal is counted whenever it comes.
    QSignalSpy replied(&m_server, &ScriptableHttpServer::replied);

    const auto outcome = post("/m/api/slow");
    EXPECT_EQ(outcome->successes, 0);
    EXPECT_EQ(outcome->failures, 1);
    EXPECT_TRUE(outcome->message.contains(QStringLiteral("100毫秒"))) << outcome->message.toStdString();

    // Let the server answer after all; the call must stay finished.
    ASSERT_TRUE(waitUntil([&] { return replied.count() >= 1; }));
    drainEvents();
    EXPECT_EQ(outcome->successes, 0);
    EXPECT_EQ(outcome->failures, 1);
}

// The request layer's own failure texts are keys of the string tables: they follow the chosen language.
struct LanguageCase {
    // Goes into Global's language setting and also serves as the last part of the test's name.
    const char *langCode;
    const char *refusedHttp;
    const char *refusedScheme;
    const char *badAddress;
    const char *redirected;
    // Spells out the 50 ms that the test sets as its deadline, so the two have to change together.
    const char *deadline;
    const char *unreadable;
    // The text for a nonzero code that comes without a msg; the test sends code 7.
    const char *errorCode;
};

class OwnTextTest : public RequestTest, public ::testing::WithParamInterface<LanguageCase>
{
protected:
    // The base set-up resets Global, so it must run before the language is chosen or the choice
    // would be lost. The string tables are loaded afresh for each language.
    void SetUp() override
    {
        RequestTest::SetUp();
        MyLocalizations::resetForTests();
        std::string error;
        ASSERT_TRUE(MyLocalizations::instance().init(&error)) << error;
        Global::instance().config.langCode = GetParam().langCode;
    }
    void TearDown() override
    {
        MyLocalizations::resetForTests();
        RequestTest::TearDown();
    }
};

// The first four texts come from static functions and need no server. The last three are provoked
// through real posts: a reply after the deadline, a body that is not JSON, and an error code
// without a message.
TEST_P(OwnTextTest, FailureTextsFollowTheLanguage)
{
    const LanguageCase &c = GetParam();
    EXPECT_EQ(Request::refusalFor(QUrl("http://accounts.example.com/m")), QString::fromUtf8(c.refusedHttp));
    EXPECT_EQ(Request::refusalFor(QUrl("ftp://127.0.0.1")), QString::fromUtf8(c.refusedScheme));
    EXPECT_EQ(Request::refusalFor(QUrl("not an address")), QString::fromUtf8(c.badAddress));
    EXPECT_EQ(Request::redirectRefusal(QUrl("http://127.0.0.1:8080/a"), QUrl("http://192.0.2.10/b")),
              QString::fromUtf8(c.redirected));

    m_request->setDeadline(50ms);
    m_server.setReply("/m/api/slow", {200, R"({"code":0})", 300ms});
    EXPECT_EQ(post("/m/api/slow")->message, QString::fromUtf8(c.deadline));
    // Back to a generous deadline, so that the next two posts fail because of their replies and
    // not because 50 ms ran out.
    m_request->setDeadline(2s);
    m_server.setReply("/m/api/x", {200, "<html>"});
    EXPECT_EQ(post("/m/api/x")->message, QString::fromUtf8(c.unreadable));
    m_server.setReply("/m/api/x", {200, R"({"code":7})"});
    EXPECT_EQ(post("/m/api/x")->message, QString::fromUtf8(c.errorCode));
}

// The test compares whole texts, so a change of wording or punctuation in a string table has to be
// repeated here.
INSTANTIATE_TEST_SUITE_P(
    Languages, OwnTextTest,
    ::testing::Values(
        LanguageCase{"zh", "拒绝以明文向accounts.example.com发送账号数据：http只能用于本机，请使用https",
                     "账号服务地址必须以https://开头（本机可用http://），而不是“ftp”", "账号服务地址“not an address”无效",
                     "账号服务把请求转向了另一台服务器（http://192.0.2.10），未跟随", "账号服务在50毫秒内没有回复",
                     "账号服务的回复无法识别", "账号服务报告了错误（代码7）"},
        LanguageCase{"en",
                     "Refusing to send account data in clear text to accounts.example.com: plain http is only "
                     "allowed to this computer, use https",
                     "The account service address must start with https:// (or http:// for this computer), "
                     "not \"ftp\"",
                     "The account service address \"not an address\" is not a valid address",
                     "The account service redirected the request to another server (http://192.0.2.10); it "
                     "was not followed",
                     "No reply from the account service within 50 ms",
                     "The account service sent a reply that cannot be read",
                     "The account service reported an error (code 7)"}),
    [](const auto &info) { return std::string(info.param.langCode); });

struct RedirectCase {
    const char *name;
    // Location of the redirect; %1 is the test server's port.
    const char *location;
    bool followed;
};

class RedirectTest : public RequestTest, public ::testing::WithParamInterface<RedirectCase>
{
};

// Status 307 tells the client to repeat the same method and body at the new place, which is why a
// followed redirect is checked for the username and why a refused one must not reach the second
// path.
TEST_P(RedirectTest, IsFollowedOnlyToTheSameOrigin)
{
    const RedirectCase &c = GetParam();
    // Rows without %1 keep their text as it is; in the others the port is filled in at run time
    // because it is not known when the table is built.
    const QString location = QString::fromLatin1(c.location).arg(m_server.port());
    m_server.setReply("/m/api/old", {307, "", 0ms, {{"Location", location.toUtf8()}}});
    m_server.setReply("/m/api/new", {200, R"({"code":0,"data":"moved"})"});
    const auto outcome = post("/m/api/old", {{"username", "li"}, {"password", "secret"}});
    if (c.followed) {
        ASSERT_EQ(outcome->successes, 1) << outcome->message.toStdString();
        EXPECT_EQ(outcome->data, json("moved"));
        ASSERT_EQ(m_server.receivedFor("/m/api/new").size(), 1u);
        EXPECT_EQ(json::parse(m_server.receivedFor("/m/api/new").front().body.toStdString())["username"],
                  "li");
        return;
    }
    EXPECT_EQ(outcome->successes, 0);
    ASSERT_EQ(outcome->failures, 1);
    EXPECT_TRUE(outcome->message.contains(QStringLiteral("转向了另一台服务器")))
        << outcome->message.toStdString();
    // The text is shown to the user, so it must not repeat parameters of the refused call.
    EXPECT_FALSE(outcome->message.contains(QStringLiteral("secret")));
    EXPECT_TRUE(m_server.receivedFor("/m/api/new").empty()) << "nothing was sent on";
}

// Same origin means equal scheme, host and port, with the scheme compared regardless of case. The
// host is compared by name: localhost is refused although the server itself was addressed as
// 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Targets, RedirectTest,
    ::testing::Values(RedirectCase{"RelativePath", "/m/api/new", true},
                      RedirectCase{"SameOriginSpelledOut", "http://127.0.0.1:%1/m/api/new", true},
                      RedirectCase{"SameOriginUpperCaseScheme", "HTTP://127.0.0.1:%1/m/api/new", true},
                      RedirectCase{"OtherHost", "http://192.0.2.10/m/api/new", false},
                      RedirectCase{"OtherHostSamePort", "http://192.0.2.10:%1/m/api/new", false},
                      RedirectCase{"SameMachineOtherName", "http://localhost:%1/m/api/new", false},
                      RedirectCase{"OtherPort", "http://127.0.0.1:1/m/api/new", false},
                      RedirectCase{"OtherScheme", "https://127.0.0.1:%1/m/api/new", false}),
    [](const auto &info) { return std::string(info.param.name); });

struct AddressCase {
    const char *name;
    const char *address;
    bool allowed;
};

class AddressTest : public RequestTest, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(AddressTest, PlainHttpOnlyToThisComputer)
{
    const AddressCase &c = GetParam();
    // An empty refusal text means that the address may be used.
    EXPECT_EQ(Request::refusalFor(QUrl(QString::fromUtf8(c.address))).isEmpty(), c.allowed);
    // Allowed addresses stop here, because posting to them would try to reach real hosts such as
    // accounts.example.com.
    if (c.allowed)
        return;

    // A refused address fails without any connection attempt: the failure arrives on the next loop turn,
    // long before any deadline, and carries the reason.
    m_request->setBaseAddress(QUrl(QString::fromUtf8(c.address)));
    m_request->setDeadline(5s);
    const auto outcome = post("/m/api/login", {{"username", "li"}, {"password", "secret"}});
    EXPECT_EQ(outcome->successes, 0);
    ASSERT_EQ(outcome->failures, 1);
    EXPECT_FALSE(outcome->message.isEmpty());
    EXPECT_TRUE(m_server.received().empty());
    // The refusal may be logged, but the password from the parameters must not appear in any line.
    for (const std::string &line : m_log)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// This computer means the whole 127.x.x.x range, ::1 and localhost. The host is judged as a whole,
// not by its beginning, so 127.0.0.1.example.com counts as a foreign name. The text "not an
// address" parses as a relative path without scheme or host.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    ::testing::Values(AddressCase{"LoopbackIp", "http://127.0.0.1:8080", true},
                      AddressCase{"LoopbackRange", "http://127.1.2.3:8080", true},
                      AddressCase{"Localhost", "http://localhost:8080", true},
                      AddressCase{"Ipv6Loopback", "http://[::1]:8080", true},
                      AddressCase{"HttpsElsewhere", "https://accounts.example.com", true},
                      AddressCase{"HttpElsewhere", "http://accounts.example.com", false},
                      AddressCase{"HttpPrivateIp", "http://192.0.2.10:8080", false},
                      AddressCase{"HttpLookalikeHost", "http://127.0.0.1.example.com", false},
                      AddressCase{"OtherScheme", "ftp://127.0.0.1", false},
                      AddressCase{"NoHost", "not an address", false}),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

} // namespace
