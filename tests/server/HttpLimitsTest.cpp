// What an anonymous client can make the HTTP side hold: body size in every framing, header count and size,
// request time, and connections per address. Each case is a raw request on a socket, since a polite client
// library would never send most of them.
#include "tests/server/TestBackend.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

namespace server::test
{
namespace
{

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::size_t kMaxBody = 64 * 1024; // RunningService's limit

// A blocking loopback connection with a receive time-out.
class RawConnection
{
public:
    explicit RawConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_fd); }

    bool connected() const { return m_connected; }
    // False once the service has closed the connection.
    bool send(const std::string &data)
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const auto n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Everything until the service closes the connection or nothing arrives for timeout.
    std::string receive(std::chrono::milliseconds timeout = 5000ms)
    {
        std::string out;
        for (;;) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0)
                return out;
            char buffer[8192];
            const auto n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(n));
            if (complete(out))
                return out;
        }
    }
    // True when the service has closed the connection (within timeout).
    bool closedByPeer(std::chrono::milliseconds timeout)
    {
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        char buffer[256];
        return ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
    }

    static int status(const std::string &reply)
    {
        std::smatch match;
        return std::regex_search(reply, match, std::regex(R"(^HTTP/1\.\d (\d{3}) )")) ? std::stoi(match[1])
                                                                                      : 0;
    }
    static Json envelope(const std::string &reply)
    {
        const auto start = reply.find("\r\n\r\n");
        return start == std::string::npos ? Json() : Json::parse(reply.substr(start + 4), nullptr, false);
    }

private:
    static bool complete(const std::string &reply)
    {
        const auto end = reply.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        std::smatch match;
        const std::string head = reply.substr(0, end);
        if (!std::regex_search(head, match, std::regex(R"(Content-Length: (\d+))", std::regex::icase)))
            return false;
        return reply.size() >= end + 4 + std::stoul(match[1]);
    }

    int m_fd = -1;
    bool m_connected = false;
};

std::string request(const std::string &headers, const std::string &body = {})
{
    return "POST /m/api/swiper_images HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

std::string chunked(const std::string &body)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return size + body + "\r\n0\r\n\r\n";
}

struct FramingCase {
    const char *name;
    std::string request;
    int status;
    int code;
};

class BodyFramingTest : public ::testing::TestWithParam<FramingCase>
{
};

TEST_P(BodyFramingTest, EveryFramingIsHeldToTheLimitWithAnEnvelope)
{
    TestBackend backend("SQLite");
    RunningService service(backend.storage());
    RawConnection connection(service.port());
    ASSERT_TRUE(connection.connected());
    connection.send(GetParam().request);
    const auto reply = connection.receive();
    EXPECT_EQ(RawConnection::status(reply), GetParam().status) << reply;
    const auto envelope = RawConnection::envelope(reply);
    EXPECT_EQ(envelope.is_object() ? envelope.value("code", -1) : -1, GetParam().code) << reply;
}

std::vector<FramingCase> framingCases()
{
    const std::string big(kMaxBody + 1, ' ');
    std::string manyHeaders;
    for (int i = 0; i < 100; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": 1\r\n";
    return {
        {"LengthWithinLimit", request("Content-Length: 2\r\n", "{}"), 200, 0},
        {"ChunkedWithinLimit", request("Transfer-Encoding: chunked\r\n", chunked("{}")), 200, 0},
        // Refused from the header alone, before a byte of the body is read.
        {"LengthOverLimit", request("Content-Length: " + std::to_string(kMaxBody + 1) + "\r\n"), 413, 6},
        {"LengthFarOverLimit", request("Content-Length: 9223372036854775807\r\n"), 413, 6},
        {"NoLengthHasNoBody", request(""), 200, 1},
        {"Gzip", request("Content-Encoding: gzip\r\nContent-Length: 2\r\n", "{}"), 415, 1},
        {"Deflate", request("Content-Encoding: deflate\r\nContent-Length: 2\r\n", "{}"), 415, 1},
        {"Brotli", request("Content-Encoding: br\r\nTransfer-Encoding: chunked\r\n", chunked("{}")), 415, 1},
        {"TooManyHeaders", request(manyHeaders + "Content-Length: 2\r\n", "{}"), 431, 1},
        // Request line and headers together over 16 KiB, though within what the connection's memory holds.
        {"HeadersOverSixteenKiB", request("X-Big: " + std::string(17 * 1024, 'a') + "\r\nContent-Length: 2\r\n", "{}"),
         431, 1},
        {"HeadersJustWithinSixteenKiB",
         request("X-Big: " + std::string(15 * 1024, 'a') + "\r\nContent-Length: 2\r\n", "{}"), 200, 0},
        // Two lengths that disagree: a proxy in front may have framed the body by the other one.
        {"TwoDifferentLengths", request("Content-Length: 2\r\nContent-Length: 12\r\n", "{}"), 400, 1},
        {"LengthAndChunked", request("Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", chunked("{}")),
         400, 1},
        // The whole body sent, in chunks, beyond the limit: the client hears why before the connection closes.
        {"ChunkedOverLimit", request("Transfer-Encoding: chunked\r\n", chunked(big)), 413, 6},
    };
}

INSTANTIATE_TEST_SUITE_P(Framings, BodyFramingTest, ::testing::ValuesIn(framingCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A length libmicrohttpd itself cannot read never reaches the dispatcher: the library answers with its own
// page, but with the status the RFC asks for, and the connection is closed.
TEST(BodyLimitTest, LengthsTheLibraryCannotReadAreRefusedWithTheRightStatus)
{
    TestBackend backend("SQLite");
    RunningService service(backend.storage());
    const std::pair<const char *, int> cases[] = {{"2x", 400}, {"-1", 400}, {"99999999999999999999999", 413}};
    for (const auto &[length, status] : cases) {
        RawConnection connection(service.port());
        connection.send(request(std::string("Content-Length: ") + length + "\r\n", "{}"));
        EXPECT_EQ(RawConnection::status(connection.receive()), status) << length;
        EXPECT_TRUE(connection.closedByPeer(5000ms)) << length;
    }
}

TEST(BodyLimitTest, AnEndlessChunkedBodyIsCutOffNearTheLimitAndTheServiceGoesOn)
{
    TestBackend backend("SQLite");
    RunningService service(backend.storage());
    RawConnection connection(service.port());
    ASSERT_TRUE(connection.send(request("Transfer-Encoding: chunked\r\n")));
    const std::string chunk = "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
    std::size_t sent = 0;
    // 64 MiB offered; the service must stop reading long before.
    while (sent < (64u << 20) && connection.send(chunk))
        sent += 0x4000;
    EXPECT_LT(sent, 16u << 20) << "the service kept reading";
    EXPECT_EQ(service.post("/m/api/swiper_images", Json::object()).json.value("code", -1), 0);
    service.stop();
    bool logged = false;
    for (const auto &line : service.log())
        logged = logged || line.find("POST /m/api/swiper_images 413 code=6 closed") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(BodyLimitTest, AnOversizedHeaderIsRefused)
{
    TestBackend backend("SQLite");
    RunningService service(backend.storage());
    RawConnection connection(service.port());
    connection.send(request("X-Big: " + std::string(64 * 1024, 'a') + "\r\nContent-Length: 2\r\n", "{}"));
    const auto reply = connection.receive();
    EXPECT_TRUE(reply.empty() || RawConnection::status(reply) == 431 || RawConnection::status(reply) == 413)
        << reply.substr(0, 200);
}

TEST(SlowClientTest, ADrippingClientIsCutAtTheRequestTimeWhileOthersAreServed)
{
    TestBackend backend("SQLite");
    RunningService service(backend.storage(), RunningService::defaultSettings(), [](ServiceOptions &options) {
        options.requestTimeout = 400ms;
        options.idleTimeout = std::chrono::seconds(30);
        options.threads = 1;
    });
    std::vector<std::unique_ptr<RawConnection>> drips;
    for (int i = 0; i < 20; ++i) {
        drips.push_back(std::make_unique<RawConnection>(service.port()));
        ASSERT_TRUE(drips.back()->send("POST /m/api/swiper_images HTTP/1.1\r\n"));
    }
    const auto start = std::chrono::steady_clock::now();
    // Each keeps sending a header byte more often than any idle time-out would notice.
    bool allCut = false;
    while (!allCut && std::chrono::steady_clock::now() - start < 10s) {
        allCut = true;
        for (auto &drip : drips)
            allCut = !drip->send("X") && allCut;
        EXPECT_EQ(service.post("/m/api/swiper_images", Json::object()).json.value("code", -1), 0);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(allCut) << "dripping clients were never cut";
}

TEST(SlowClientTest, IdleConnectionsHoldNoThreadAndEachAddressMayOpenOnlySoMany)
{
    TestBackend backend("SQLite");
    RunningService service(backend.storage(), RunningService::defaultSettings(), [](ServiceOptions &options) {
        options.threads = 1;
        options.connectionsPerAddress = 40;
    });
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawConnection>(service.port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Every held connection is served by the one thread, and stays open afterwards.
    for (auto &connection : idle) {
        connection->send(request("Content-Length: 2\r\n", "{}"));
        EXPECT_EQ(RawConnection::status(connection->receive()), 200);
    }
    RawConnection tooMany(service.port());
    EXPECT_TRUE(tooMany.closedByPeer(5000ms)) << "the 41st connection from one address was accepted";
}

} // namespace
} // namespace server::test
