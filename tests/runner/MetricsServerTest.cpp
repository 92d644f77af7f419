// --metrics-listen: the address forms it takes, the OpenMetrics text, and the HTTP server that serves it.
#include "runner/MetricsServer.h"
#include "runner/OpenMetrics.h"
#include "runner/RunOptions.h"

#include "app/core/Config.h"
#include "app/unit/Fan.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// name{labels} -> value of every sample line; checks that every family is declared before its samples.
std::map<std::string, std::string> samples(const std::string &text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    std::string family;
    while (std::getline(in, line)) {
        if (line.rfind("# TYPE ", 0) == 0) {
            // The name begins after the 7 characters of "# TYPE " and ends at the next space, so
            // "# TYPE zelvora_mode gauge" gives zelvora_mode.
            family = line.substr(7, line.find(' ', 7) - 7);
            continue;
        }
        // The remaining comment lines, such as # UNIT and # EOF, hold no sample.
        if (line.rfind("#", 0) == 0) {
            continue;
        }
        // Splitting at the last space keeps a label value that contains spaces whole.
        const auto space = line.rfind(' ');
        const std::string name = line.substr(0, space);
        // A prefix is compared, not the whole name, because labels may follow the family, as in
        // {plate="left"}.
        EXPECT_EQ(name.rfind(family, 0), 0u) << line << " outside its family " << family;
        // Should a name come twice, the later value stays.
        out[name] = line.substr(space + 1);
    }
    return out;
}

TEST(MetricsAddress, takesAddressAndPortWithLoopbackByDefault)
{
    struct Case {
        const char *text;
        const char *parsed; // nullptr: refused
    };
    for (const Case c :
         {Case{"127.0.0.1:9464", "127.0.0.1:9464"}, Case{"0.0.0.0:80", "0.0.0.0:80"},
          Case{":9464", "127.0.0.1:9464"}, Case{"9464", "127.0.0.1:9464"}, Case{"localhost:1", "127.0.0.1:1"},
          Case{"[::1]:9464", "[::1]:9464"}, Case{"127.0.0.1:0", "127.0.0.1:0"}, Case{"::1:9464", nullptr},
          Case{"127.0.0.1:65536", nullptr}, Case{"127.0.0.1:", nullptr}, Case{"host:80", nullptr},
          Case{"127.0.0.1:-1", nullptr}, Case{"[::1]9464", nullptr}, Case{"", nullptr}}) {
        QString error;
        const auto address = MetricsAddress::parse(QString::fromLatin1(c.text), &error);
        if (c.parsed) {
            // Stops the test here on a refusal, because the next line dereferences the result.
            ASSERT_TRUE(address) << c.text << ": " << error.toStdString();
            EXPECT_EQ(address->toString().toStdString(), c.parsed);
        } else {
            EXPECT_FALSE(address) << c.text;
            EXPECT_FALSE(error.isEmpty()) << c.text;
        }
    }
}

TEST(MetricsAddress, isARunOptionAndABadOneStopsTheRun)
{
    const auto good = RunOptions::parse({"zelvora", "--headless", "--metrics-listen", ":9464"});
    ASSERT_EQ(good.outcome, RunOptions::Outcome::Run) << good.text.toStdString();
    ASSERT_TRUE(good.options.metricsListen);
    EXPECT_EQ(good.options.metricsListen->toString(), QStringLiteral("127.0.0.1:9464"));

    const auto none = RunOptions::parse({"zelvora", "--headless"});
    EXPECT_FALSE(none.options.metricsListen);
    EXPECT_FALSE(none.options.historyFile);

    const auto bad = RunOptions::parse({"zelvora", "--headless", "--metrics-listen", "example.com:80"});
    EXPECT_EQ(bad.outcome, RunOptions::Outcome::Error);
    // The message starts with the option's name, so that the user sees which argument was refused.
    EXPECT_TRUE(bad.text.startsWith(QStringLiteral("--metrics-listen: "))) << bad.text.toStdString();
}

TEST(MetricsAddress, anAddressBeyondLoopbackNeedsMetricsPublic)
{
    struct Case {
        QStringList extra;
        bool runs;
        const char *errorPart; // in the refusal
    };
    const QString pub = QStringLiteral("--metrics-public");
    const QString listen = QStringLiteral("--metrics-listen");
    for (const Case &c : {
             Case{{listen, "0.0.0.0:9464"}, false, "add --metrics-public"},
             Case{{listen, "[::]:9464"}, false, "add --metrics-public"},
             Case{{listen, "192.168.1.20:9464"}, false, "192.168.1.20 is reachable from other computers"},
             Case{{listen, "0.0.0.0:9464", pub}, true, nullptr},
             Case{{pub, listen, "192.168.1.20:9464"}, true, nullptr},
             Case{{listen, "127.0.0.2:9464"}, true, nullptr},
             Case{{listen, "[::1]:9464"}, true, nullptr},
             Case{{listen, "9464", pub}, true, nullptr},
             Case{{pub}, false, "--metrics-public goes with --metrics-listen"},
         }) {
        const auto parsed = RunOptions::parse(QStringList{"zelvora", "--headless"} + c.extra);
        const std::string what = c.extra.join(' ').toStdString();
        if (c.runs) {
            EXPECT_EQ(parsed.outcome, RunOptions::Outcome::Run) << what << ": " << parsed.text.toStdString();
            // The flag is recorded as given, even where the address did not need it, as with 9464.
            EXPECT_EQ(parsed.options.metricsPublic, c.extra.contains(pub)) << what;
        } else {
            EXPECT_EQ(parsed.outcome, RunOptions::Outcome::Error) << what;
            EXPECT_TRUE(parsed.text.contains(QString::fromLatin1(c.errorPart)))
                << what << ": " << parsed.text.toStdString();
        }
    }
    // The help names the option.
    EXPECT_TRUE(RunOptions::parse({"zelvora", "--help"}).text.contains(pub));
}

TEST(OpenMetrics, oneGaugePerValueAndTheEndMarker)
{
    Fan fan;
    fan.mode = 4;
    fan.cpuTemp = 61.5;
    fan.envTemp = 25;
    fan.hotTemp = 30;
    fan.letftPanelTemp = 17;
    fan.rightPanelTemp = 19;
    fan.panelTemp = 18;
    fan.waterPower = 42;
    fan.fanPower = 45;
    fan.power = 1.25;
    Config config;
    const std::string text = OpenMetrics::exposition(fan, config, true);
    ASSERT_GE(text.size(), 6u);
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
    EXPECT_NE(text.find("# TYPE zelvora_cpu_temperature_celsius gauge\n"
                        "# UNIT zelvora_cpu_temperature_celsius celsius\n"),
              std::string::npos);
    auto values = samples(text);
    ASSERT_TRUE(values.count("zelvora_dew_point_celsius"));
    // The dew point is calculated, so it is compared with a tolerance and then removed; the rest
    // can be compared as exact text.
    EXPECT_NEAR(std::stod(values.at("zelvora_dew_point_celsius")), 16.7, 0.05);
    values.erase("zelvora_dew_point_celsius");
    // The risk is 1 although the plates, at 17 to 19, are still above the dew point of about 16.7.
    // The alerts are nevertheless all 0, because no active ones were passed to exposition().
    const std::map<std::string, std::string> expected = {
        {"zelvora_unit_connected", "1"},
        {"zelvora_cpu_temperature_celsius", "61.5"},
        {"zelvora_ambient_temperature_celsius", "25"},
        {"zelvora_water_temperature_celsius", "30"},
        {"zelvora_plate_temperature_celsius{plate=\"left\"}", "17"},
        {"zelvora_plate_temperature_celsius{plate=\"right\"}", "19"},
        {"zelvora_plate_temperature_celsius{plate=\"whole\"}", "18"},
        {"zelvora_pump_power_percent", "42"},
        {"zelvora_fan_power_percent", "45"},
        {"zelvora_power_consumption", "1.25"},
        {"zelvora_mode", "4"},
        {"zelvora_condensation_risk", "1"},
        {"zelvora_alert_active{alert=\"unit-lost\"}", "0"},
        {"zelvora_alert_active{alert=\"no-cpu-reading\"}", "0"},
        {"zelvora_alert_active{alert=\"condensation\"}", "0"},
        {"zelvora_alert_active{alert=\"water-hot\"}", "0"},
        {"zelvora_alert_active{alert=\"unit-silent\"}", "0"},
        {"zelvora_alert_active{alert=\"write-errors\"}", "0"},
    };
    // Comparing whole maps also fails on a sample nobody expected, so a new metric has to be added
    // to the list above.
    EXPECT_EQ(values, expected);

    // No unit, no reading: NaN where a value is unknown, never a made-up 0.
    Fan none;
    none.cpuTemp.reset();
    const auto empty = samples(OpenMetrics::exposition(none, config, false));
    EXPECT_EQ(empty.at("zelvora_unit_connected"), "0");
    EXPECT_EQ(empty.at("zelvora_cpu_temperature_celsius"), "NaN");
    EXPECT_EQ(empty.at("zelvora_dew_point_celsius"), "NaN");
    EXPECT_EQ(empty.at("zelvora_condensation_risk"), "0");
    // Without a unit the mode is -1 and not NaN, and the risk above is 0; both differ from the
    // measurements, which become NaN.
    EXPECT_EQ(empty.at("zelvora_mode"), "-1");

    // The unit went away: the values it last reported (or the zeros of a unit never seen) are not exported
    // as measurements.
    for (const Fan &stale : {fan, none}) {
        const auto gone = samples(OpenMetrics::exposition(stale, config, false));
        for (const char *name :
             {"zelvora_ambient_temperature_celsius", "zelvora_water_temperature_celsius",
              "zelvora_plate_temperature_celsius{plate=\"left\"}",
              "zelvora_plate_temperature_celsius{plate=\"right\"}",
              "zelvora_plate_temperature_celsius{plate=\"whole\"}", "zelvora_pump_power_percent",
              "zelvora_fan_power_percent", "zelvora_power_consumption", "zelvora_dew_point_celsius"}) {
            ASSERT_TRUE(gone.count(name)) << name;
            EXPECT_EQ(gone.at(name), "NaN") << name;
        }
        EXPECT_EQ(gone.at("zelvora_unit_connected"), "0");
        EXPECT_EQ(gone.at("zelvora_mode"), "-1");
        EXPECT_EQ(gone.at("zelvora_condensation_risk"), "0");
        // The CPU temperature does not depend on the unit: the first Fan keeps its 61.5 with no
        // unit connected, and only the one whose reading was reset gives NaN.
        EXPECT_EQ(gone.at("zelvora_cpu_temperature_celsius"), stale.cpuTemp ? "61.5" : "NaN");
    }
}

TEST(OpenMetrics, oneSamplePerAlertOneForTheActiveOnes)
{
    const Fan fan;
    const Config config;
    const auto values =
        samples(OpenMetrics::exposition(fan, config, true, {Alert::Condensation, Alert::UnitSilent}));
    // Going through kAlerts means that an alert added there without a sample of its own fails
    // here.
    for (const Alert alert : kAlerts) {
        const std::string name = std::string("zelvora_alert_active{alert=\"") + alertName(alert) + "\"}";
        ASSERT_TRUE(values.count(name)) << name;
        const bool active = alert == Alert::Condensation || alert == Alert::UnitSilent;
        EXPECT_EQ(values.at(name), active ? "1" : "0") << name;
    }
}

TEST(MetricsServer, servesTheLastPublishedTextAtMetricsOnly)
{
    MetricsServer server;
    MetricsAddress where;
    std::string error;
    ASSERT_TRUE(server.listen(where, &error)) << error;
    // The port is read back from the server after listen(), so the test works with whichever one
    // was bound.
    ASSERT_NE(server.port(), 0);
    server.publish("zelvora_mode 1\n# EOF\n");

    httplib::Client client("127.0.0.1", server.port());
    auto reply = client.Get("/metrics");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), OpenMetrics::kContentType);
    EXPECT_EQ(reply->body, "zelvora_mode 1\n# EOF\n");

    // A publish replaces the text as a whole, and the next request of the same client has to see
    // it.
    server.publish("zelvora_mode 2\n# EOF\n");
    EXPECT_EQ(client.Get("/metrics")->body, "zelvora_mode 2\n# EOF\n");
    EXPECT_EQ(client.Get("/")->status, 404);
    EXPECT_EQ(client.Get("/metrics/../etc")->status, 404);
    auto post = client.Post("/metrics", "x", "text/plain");
    ASSERT_TRUE(post);
    // The path exists but the method is not served, hence 405 and not the 404 of an unknown path.
    EXPECT_EQ(post->status, 405);

    // The same port twice cannot be bound.
    MetricsServer second;
    MetricsAddress taken;
    // The first server is still listening on this port, so the second must fail and say on which
    // address.
    taken.port = server.port();
    EXPECT_FALSE(second.listen(taken, &error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:"), std::string::npos) << error;
}

// A TCP connection from a given loopback address (all of 127/8 reaches this host) to 127.0.0.1:port.
class LoopbackClient
{
public:
    // Binds the source address before connecting, which is what makes the server see the client at
    // that address; the source port stays 0, so the system picks one. A failure of either step is
    // only kept in m_connected, and the caller has to ask for it.
    LoopbackClient(const char *from, std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        // Limits each blocking receive to 2 s, so that a silent server ends receiveAll() instead
        // of hanging the test.
        timeval wait{2, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_connected = ::bind(m_fd, reinterpret_cast<sockaddr *>(&source), sizeof source) == 0 &&
                      ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
    }
    ~LoopbackClient() { ::close(m_fd); }
    // The object owns its descriptor; a copy would close the same one a second time.
    LoopbackClient(const LoopbackClient &) = delete;
    LoopbackClient &operator=(const LoopbackClient &) = delete;

    bool connected() const { return m_connected; }
    // The server closed the connection (looked at without waiting).
    bool hungUp() const
    {
        char c;
        // Peeking leaves the byte in place for receiveAll(). A result of 0 is an orderly end, and
        // an error such as a reset counts as hung up too; only "nothing there yet" and waiting
        // data mean that the connection still stands.
        const auto got = ::recv(m_fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Without MSG_NOSIGNAL, writing to a connection the server has already cut could raise SIGPIPE
    // and end the whole test process; this way it is just a false result.
    bool send(const std::string &text) { return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) > 0; }
    // Closes the connection with a reset instead of an orderly end, as a client that crashed.
    void reset()
    {
        // Lingering switched on with a time of 0 makes close() drop the connection with a reset.
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(m_fd);
        // Keeps the destructor from closing a number that may by then belong to another
        // descriptor.
        m_fd = -1;
    }
    // Everything until the server closes (or nothing comes for 2 s).
    std::string receiveAll()
    {
        std::string out;
        char buffer[4096];
        for (;;) {
            const auto got = ::recv(m_fd, buffer, sizeof buffer, 0);
            // End, error and timeout are treated alike: what has arrived so far is the answer.
            if (got <= 0)
                return out;
            out.append(buffer, std::size_t(got));
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A whole scrape from `from`: the status line, or nothing when the server would not take the connection.
std::string scrapeFrom(const char *from, std::uint16_t port)
{
    LoopbackClient client(from, port);
    if (!client.connected() ||
        !client.send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
        return {};
    // The request asks for Connection: close, so this returns when the server has finished and
    // does not have to wait for the 2 s timeout.
    const std::string reply = client.receiveAll();
    // Without a line end, find() gives npos and the whole reply is kept, so an empty reply stays
    // empty, which callers read as a refusal.
    return reply.substr(0, reply.find("\r\n"));
}

// Sixteen clients on 127.0.0.1 that start a request and go on sending a header line now and then, never
// ending it, against a server with the given deadline.
class SlowClientsTest : public ::testing::Test
{
protected:
    // A failed assertion in here only leaves this function, which is why the tests wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    void start(std::chrono::milliseconds deadline)
    {
        MetricsServer::Limits limits;
        limits.requestDeadline = deadline;
        server = std::make_unique<MetricsServer>(limits);
        ASSERT_TRUE(server->listen(MetricsAddress{}));
        server->publish("zelvora_mode 1\n# EOF\n");
        port = server->port();
        for (int i = 0; i < 16; ++i) {
            slow.push_back(std::make_unique<LoopbackClient>("127.0.0.1", port));
            ASSERT_TRUE(slow.back()->connected());
            // The empty line that would end the headers is missing, so the server has to go on
            // waiting for the rest of the request.
            slow.back()->send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
    }

    // Adds one more header line for each client and still no empty line. The results of the sends
    // are ignored, as the server may have dropped some of the clients.
    void trickle()
    {
        for (auto &client : slow)
            client->send("X-Slow: 1\r\n");
    }

    // Declared before the clients, and so destroyed after them: their sockets close while the
    // server still exists.
    std::unique_ptr<MetricsServer> server;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<LoopbackClient>> slow;
};

TEST_F(SlowClientsTest, anotherAddressIsServedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(std::chrono::minutes(1)));
    // The slow address has only a few of the connections.
    EXPECT_EQ(scrapeFrom("127.0.0.2", port), "HTTP/1.1 200 OK");
}

TEST_F(SlowClientsTest, aScraperOnTheirAddressIsServedLongBeforeTheirDeadline)
{
    ASSERT_NO_FATAL_FAILURE(start(std::chrono::minutes(1)));
    // A refused attempt is retried, as a scraper does; only the newcomer rule can let it in here.
    std::string status;
    // Even if each of the 20 attempts waited 2 s in silence and then paused 50 ms, that makes 41
    // s, less than the one-minute deadline, so a success does not come from the slow requests
    // running out.
    for (int attempt = 0; attempt < 20 && status.empty(); ++attempt) {
        trickle();
        status = scrapeFrom("127.0.0.1", port);
        if (status.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

TEST_F(SlowClientsTest, trickledRequestsAreCutAtTheDeadline)
{
    ASSERT_NO_FATAL_FAILURE(start(std::chrono::milliseconds(500)));
    const auto allHungUp = [this] {
        return std::all_of(slow.begin(), slow.end(), [](const auto &client) { return client->hungUp(); });
    };
    // Sending keeps them from ever being idle; only the deadline ends them.
    for (int step = 0; step < 40 && !allHungUp(); ++step) {
        trickle();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(allHungUp());
    // hungUp() only peeked, so anything the server sent before closing can still be read here.
    for (auto &client : slow)
        EXPECT_EQ(client->receiveAll().find("200 OK"), std::string::npos) << "none was answered";
}

// libmicrohttpd's error messages, which any client can cause, reach the log counted and at most once a
// minute of the injected clock.
TEST(MetricsServer, libraryErrorsAreCountedAndToldAtMostOnceAMinute)
{
    // The callbacks hold copies of these shared pointers, so the data lives as long as either side
    // needs it. The server answers while the test's own thread waits, so its callbacks may run on
    // another thread, hence the atomic and the mutex.
    auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    auto lines = std::make_shared<std::vector<std::string>>();
    auto linesMutex = std::make_shared<std::mutex>();
    MetricsServer::Diagnostics diagnostics;
    diagnostics.clock = [now] { return std::chrono::steady_clock::time_point(std::chrono::seconds(*now)); };
    diagnostics.log = [lines, linesMutex](const std::string &line) {
        std::lock_guard lock(*linesMutex);
        lines->push_back(line);
    };
    // Returns a copy made under the lock, so the checks can read it while the server may still be
    // adding lines.
    const auto logged = [&] {
        std::lock_guard lock(*linesMutex);
        return *lines;
    };
    auto server = std::make_unique<MetricsServer>(MetricsServer::Limits{}, diagnostics);
    ASSERT_TRUE(server->listen(MetricsAddress{}));
    const auto port = server->port();
    // A connection dropped with a reset in the middle of its request, which the library reports.
    const auto misbehave = [&] {
        LoopbackClient client("127.0.0.1", port);
        ASSERT_TRUE(client.connected());
        client.send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        client.reset();
    };
    // The server notices a reset some time after the client has sent it, so the count is polled
    // for about 2 s, 200 times 10 ms, before giving up.
    const auto waitForErrors = [&](std::uint64_t count) {
        for (int i = 0; i < 200 && server->libraryErrors() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server->libraryErrors() >= count;
    };

    misbehave();
    ASSERT_TRUE(waitForErrors(1));
    // The first error is told at once; the minute of silence starts with it.
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_NE(logged()[0].find("metrics: libmicrohttpd reported 1 error"), std::string::npos) << logged()[0];
    for (int i = 0; i < 20; ++i)
        misbehave();
    // One error from before and 20 from the loop make 21.
    ASSERT_TRUE(waitForErrors(21)) << server->libraryErrors();
    EXPECT_EQ(logged().size(), 1u) << "within the minute every further error is only counted";

    *now += 60;
    // The clock now stands at 60 s, a full minute after the first line, so this error is told. Its
    // line covers the 20 held back and itself, 21, and gives 22 as the total.
    misbehave();
    ASSERT_TRUE(waitForErrors(22));
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_NE(logged()[1].find("reported 21 errors"), std::string::npos) << logged()[1];
    EXPECT_NE(logged()[1].find("22 in all"), std::string::npos) << logged()[1];
    misbehave();
    ASSERT_TRUE(waitForErrors(23));
    // The clock has not moved since the second line, so the 23rd error was only counted, and
    // destroying the server has to bring it out. The lines can still be read afterwards because
    // the test shares their ownership.
    server.reset();
    ASSERT_EQ(logged().size(), 3u) << "what was counted last is told at the end";
    EXPECT_NE(logged()[2].find("reported 1 error"), std::string::npos) << logged()[2];
}

} // namespace
