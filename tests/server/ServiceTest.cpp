// The HTTP side of the service: request log, loopback rule, TLS, banner folder, and shutdown by signal.
#include "server/Crypto.h"
#include "tests/server/TestBackend.h"
#include "tests/fakes/TestCertificate.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <csignal>
#include <fstream>
#include <map>
#include <regex>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace server::test
{
namespace
{

using Json = nlohmann::ordered_json;

// Each request goes through the running service, and its log lines are then boiled down to a map
// from path to status and code. Comparing the whole map makes a missing line, an unexpected path
// or a wrong result fail in one place.
TEST(ServiceLogTest, OneLinePerRequestWithPathStatusCodeAndDurationButNoSecrets)
{
    TestBackend backend("SQLite");
    RunningService service(backend.storage());
    const std::string password = "pa55-word-in-body";
    service.post("/m/api/register", Json{{"userName", "alice"},
                                         {"email", "alice@example.com"},
                                         {"phoneNumber", ""},
                                         {"password", password}});
    const auto token = service.post("/m/api/login", Json{{"username", "alice"}, {"password", password}})
                           .json["data"]
                           .value("token", "");
    // An empty token would be found at position 0 of every line, so the secrecy check below would
    // fail for the wrong reason.
    ASSERT_FALSE(token.empty());
    service.post("/m/api/user_info", Json::object(), token);
    // The line break and spaces in this path must reach the log escaped. Written raw, the text
    // after the break would look like a log entry of its own.
    service.post("/m/api/user_info\n2026-01-01T00:00:00Z forged line", Json::object(), token);
    // 70 * 1024 = 71680 bytes exceeds the 64 * 1024 = 65536 that RunningService sets as
    // maxBodyBytes, hence the 413 expected below.
    service.post("/m/api/upload_config", std::string(70 * 1024, ' '));

    // A client can have its reply before the matching line is logged, so reading the log without
    // stopping first could miss the last requests.
    service.stop();

    // Lines of requests on different connections may come in any order.
    std::map<std::string, std::string> requests;
    // Group 1 is the path and group 2 the status with the reply code. As \S+ takes no white space,
    // a path logged with a raw space does not match.
    const std::regex form(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 127\.0\.0\.1 POST (\S+) (\d{3} code=\d+) \d+\.\dms$)");
    for (const auto &line : service.log()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        std::smatch match;
        // Appending instead of assigning exposes duplicates: two lines for one path would give
        // "200 code=0200 code=0". Lines that are not about requests may have another form, but one
        // containing " POST " must match.
        if (std::regex_match(line, match, form))
            requests[match[1]] += match[2];
        else
            EXPECT_EQ(line.find(" POST "), std::string::npos) << line;
    }
    // The doubled backslashes stand for single ones in the log: the line break appears as the four
    // characters \x0a and a space as \x20.
    const std::map<std::string, std::string> expected = {
        {"/m/api/register", "200 code=0"},
        {"/m/api/login", "200 code=0"},
        {"/m/api/user_info", "200 code=0"},
        {"/m/api/user_info\\x0a2026-01-01T00:00:00Z\\x20forged\\x20line", "404 code=7"},
        {"/m/api/upload_config", "413 code=6"},
    };
    EXPECT_EQ(requests, expected);
}

// One host setting. The flag is the expected answer of isLoopback and also decides whether the
// test goes on to try a start without a certificate.
struct HostCase {
    const char *name;
    const char *host;
    bool loopback;
};

class LoopbackTest : public ::testing::TestWithParam<HostCase>
{
};

// Loopback hosts are checked through isLoopback alone and return early. For the others a service
// without certificate and key is built, and its start must fail.
TEST_P(LoopbackTest, PlainHttpIsServedOnlyOnLoopbackAddresses)
{
    EXPECT_EQ(Service::isLoopback(GetParam().host), GetParam().loopback);
    if (GetParam().loopback)
        return;
    TestBackend backend("SQLite");
    ServiceOptions options;
    options.host = GetParam().host;
    options.port = 0;
    options.log = [](const std::string &) {};
    options.account.passwordCost = PasswordCost::minimum();
    Service service(backend.storage(), options);
    std::string error;
    EXPECT_FALSE(service.start(&error));
    EXPECT_NE(error.find("not a loopback address"), std::string::npos) << error;
}

// The non-loopback cases include both wildcard addresses, an IPv4 address in its IPv6-mapped form
// and an empty host. The case names become part of the test names, so they must be unique and free
// of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Hosts, LoopbackTest,
    ::testing::Values(HostCase{"Ipv4Loopback", "127.0.0.1", true},
                      HostCase{"OtherIpv4Loopback", "127.8.9.10", true},
                      HostCase{"Ipv6Loopback", "::1", true}, HostCase{"AnyIpv4", "0.0.0.0", false},
                      HostCase{"AnyIpv6", "::", false}, HostCase{"Public", "192.0.2.10", false},
                      HostCase{"MappedPublic", "::ffff:192.0.2.10", false}, HostCase{"Empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ServiceTlsTest, ServesHttpsWithTheGivenCertificateAndRefusesAMissingKey)
{
    TempDir dir;
    const auto cert = (dir.path() / "cert.pem").string();
    const auto key = (dir.path() / "key.pem").string();
    writeCertificate(cert, key);
    TestBackend backend("SQLite");

    ServiceOptions options;
    options.port = 0;
    options.certFile = cert;
    // This file is never written, so the certificate is present while its key is not.
    options.keyFile = (dir.path() / "missing.pem").string();
    options.log = [](const std::string &) {};
    options.account.passwordCost = PasswordCost::minimum();
    std::string error;
    // The Service is a temporary that is gone at the end of this statement; the successful start
    // below uses a new object with the corrected options.
    EXPECT_FALSE(Service(backend.storage(), options).start(&error));

    options.keyFile = key;
    Service service(backend.storage(), options);
    ASSERT_TRUE(service.start(&error)) << error;
    httplib::SSLClient client("127.0.0.1", service.port());
    // The service's own certificate is the client's trust anchor. With verification on, the
    // request succeeds only if the service presents a certificate that this file vouches for.
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    const auto reply = client.Post("/m/api/swiper_images", "{}", "application/json");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(Json::parse(reply->body)["code"], 0);

    // Plain HTTP to the TLS port gets no envelope: either no HTTP answer at all or an error status
    // whose body is no reply envelope.
    httplib::Client plain("127.0.0.1", service.port());
    const auto refused = plain.Post("/m/api/swiper_images", "{}", "application/json");
    // Both outcomes are accepted because the server side may answer a non-TLS request with an
    // error or just drop the connection.
    if (refused) {
        EXPECT_GE(refused->status, 400) << refused->status;
        // With exceptions off, a body that is not JSON becomes a discarded value; is_object is
        // then false and the check passes.
        const auto body = Json::parse(refused->body, nullptr, false);
        EXPECT_FALSE(body.is_object() && body.contains("code")) << refused->body;
    } else {
        // A connection error would mean nobody was listening, and the refusal would prove nothing
        // about TLS.
        EXPECT_NE(refused.error(), httplib::Error::Connection) << "the TLS port was listening";
    }
}

// The highest version the client offers, and whether the handshake must then succeed.
struct TlsVersionCase {
    const char *name;
    int maxVersion;
    bool accepted;
};

class ServiceTlsVersionTest : public ::testing::TestWithParam<TlsVersionCase>
{
};

// The client offers every version from TLS 1.0 up to maxVersion. In the Tls11 case that is 1.0 and
// 1.1, which the service must both refuse; in the Tls13 case the old versions are offered too, but
// a newer one can be agreed on.
TEST_P(ServiceTlsVersionTest, OnlyTls12AndLaterAreSpoken)
{
    TempDir dir;
    const auto cert = (dir.path() / "cert.pem").string();
    const auto key = (dir.path() / "key.pem").string();
    writeCertificate(cert, key);
    TestBackend backend("SQLite");
    ServiceOptions options;
    options.port = 0;
    options.certFile = cert;
    options.keyFile = key;
    options.log = [](const std::string &) {};
    options.account.passwordCost = PasswordCost::minimum();
    Service service(backend.storage(), options);
    ASSERT_TRUE(service.start());

    // A client context does not verify the peer's certificate by default, so the self-made
    // certificate cannot make the handshake fail here.
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    // Let the client offer old versions at all; the service must still refuse them.
    SSL_CTX_set_security_level(context, 0);
    // The minimum is set explicitly because a system-wide OpenSSL configuration may put it higher.
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context, GetParam().maxVersion);
    BIO *connection = BIO_new_ssl_connect(context);
    const auto target = "127.0.0.1:" + std::to_string(service.port());
    BIO_set_conn_hostname(connection, target.c_str());
    // The handshake call also makes the TCP connection. It returns 1 on success only, so 0 and
    // negative results both count as refused.
    EXPECT_EQ(BIO_do_handshake(connection) == 1, GetParam().accepted);
    // This frees the whole chain, the TLS layer and the socket below it. The context is reference
    // counted, and the reference from SSL_CTX_new has to be released separately.
    BIO_free_all(connection);
    SSL_CTX_free(context);
}

INSTANTIATE_TEST_SUITE_P(Versions, ServiceTlsVersionTest,
                         ::testing::Values(TlsVersionCase{"Tls10", TLS1_VERSION, false},
                                           TlsVersionCase{"Tls11", TLS1_1_VERSION, false},
                                           TlsVersionCase{"Tls12", TLS1_2_VERSION, true},
                                           TlsVersionCase{"Tls13", TLS1_3_VERSION, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ServiceBannerTest, ServesTheFilesOfTheBannerFolder)
{
    TempDir dir;
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the service can read it. Binary mode keeps the line-end bytes unchanged for the comparison
    // below.
    std::ofstream(dir.path() / "one.png", std::ios::binary) << png;
    TestBackend backend("SQLite");
    ServiceOptions options;
    options.port = 0;
    options.bannerDir = dir.path().string();
    options.log = [](const std::string &) {};
    options.account.passwordCost = PasswordCost::minimum();
    Service service(backend.storage(), options);
    ASSERT_TRUE(service.start());

    httplib::Client client("127.0.0.1", service.port());
    const auto image = client.Get("/banners/one.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->body, png);
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
    const auto missing = client.Get("/banners/two.png");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // A path that climbs out of the folder must get the same answer as a file that does not exist.
    const auto outside = client.Get("/banners/../accounts.db");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
}

TEST(ServiceStartTest, ASecondStartIsRefusedAndLeavesTheServiceServing)
{
    TestBackend backend("SQLite");
    ServiceOptions options;
    options.port = 0;
    options.log = [](const std::string &) {};
    options.account.passwordCost = PasswordCost::minimum();
    Service service(backend.storage(), options);
    ASSERT_TRUE(service.start());
    std::string error;
    EXPECT_FALSE(service.start(&error));
    EXPECT_EQ(error, "already started");

    // The port is read after the refused start, so this request also shows that the second call
    // did not disturb the port or the listener.
    httplib::Client client("127.0.0.1", service.port());
    const auto reply = client.Post("/m/api/swiper_images", "{}", "application/json");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(Json::parse(reply->body)["code"], 0);
}

class ShutdownTest : public ::testing::TestWithParam<int>
{
};

// Runs the real executable in its own process, registers an account over HTTP, sends the signal,
// and then opens the database file directly to see that the account was kept.
TEST_P(ShutdownTest, StopSignalEndsTheProgramCleanlyWithItsWritesKept)
{
    TempDir dir;
    const auto db = (dir.path() / "accounts.db").string();
    ProgramProcess program({"--db", db, "--listen", "127.0.0.1:0"});
    // Waiting for the end of the line ensures that the port has arrived in full; a pipe read may
    // stop in the middle of its digits.
    ASSERT_TRUE(program.readUntil(" (http)\n")) << program.output();
    std::smatch match;
    // The match holds iterators into the program's output string. The port must be taken from it
    // before signalAndWait appends more output, which may move the string's memory.
    ASSERT_TRUE(std::regex_search(program.output(), match, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")));

    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    const auto reply =
        client.Post("/m/api/register",
                    R"({"userName":"alice","email":"alice@example.com","phoneNumber":"","password":"p"})",
                    "application/json");
    ASSERT_TRUE(reply);
    ASSERT_EQ(Json::parse(reply->body)["code"], 0) << reply->body;

    const int status = program.signalAndWait(GetParam());
    // WIFEXITED is false when the signal itself killed the process, so this tells a handled signal
    // from the default action.
    ASSERT_TRUE(WIFEXITED(status)) << program.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.output();
    EXPECT_NE(program.output().find(GetParam() == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM"),
              std::string::npos)
        << program.output();
    // The process has been reaped by now, so the account can only come from what it left on disk.
    EXPECT_TRUE(openStorage(db)->findUserByLogin("alice"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto &info) { return info.param == SIGINT ? "Interrupt" : "Terminate"; });

} // namespace
} // namespace server::test
