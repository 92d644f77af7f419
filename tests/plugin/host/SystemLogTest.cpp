// The system log: each line a datagram with its priority on one connection to the log socket; no socket
// costs one try, not one a line; a restarted log daemon is found again.
#include "plugin/host/SystemLog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{

// A log daemon's socket: a bound datagram socket whose received lines the test reads without waiting.
class LogDaemon
{
public:
    // bind() creates the socket file, so the path must be free. The address is zeroed and the copy
    // stops one byte short, which keeps the path terminated.
    explicit LogDaemon(const std::string &path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // Kept for the test to check through bound(), since a constructor cannot use ASSERT.
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~LogDaemon()
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    bool bound() const { return m_bound; }

    // Empties the queue, so a second call returns just what came in between.
    std::vector<std::string> received()
    {
        std::vector<std::string> out;
        char buffer[4096];
        for (;;) {
            // One recv takes one datagram, so each entry is one log line; on an empty queue
            // MSG_DONTWAIT makes it return -1 instead of waiting.
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n < 0) {
                return out;
            }
            out.emplace_back(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_bound = false;
};

class SystemLogTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The threshold and socket path are shared by the whole process, so they are put back for the
    // tests that follow.
    void TearDown() override
    {
        SystemLog::setThreshold(SystemLog::Priority::Debug);
        SystemLog::useSocket("/dev/log");
    }
    std::string path() const { return m_dir.filePath(QStringLiteral("log")).toStdString(); }

    // "<14>zelvora_host_test[123]: text" → "<14>" and "text".
    static std::pair<std::string, std::string> split(const std::string &datagram)
    {
        // In "<14>name[1]: text" the '>' is at 3, giving "<14>", and "]: " is at 10, so the text
        // starts at 13. The first match is used, so a later "]: " in the text stays part of it.
        const auto close = datagram.find('>');
        const auto colon = datagram.find("]: ");
        // A datagram of another shape comes back whole, so a failed comparison shows it.
        if (close == std::string::npos || colon == std::string::npos) {
            return {datagram, ""};
        }
        return {datagram.substr(0, close + 1), datagram.substr(colon + 3)};
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(SystemLogTest, LinesCarryTheirPriorityOnOneConnection)
{
    LogDaemon daemon(path());
    ASSERT_TRUE(daemon.bound());
    SystemLog::useSocket(path());

    SystemLog::debug("recv fans data 4");
    SystemLog::write("powered on");
    SystemLog::warning("BlueZ: link to dev_1 lost");
    // As a format string this would read arguments that do not exist; it has to arrive unchanged.
    SystemLog::write("get cpu temper error %s%n", SystemLog::Priority::Error);

    std::vector<std::pair<std::string, std::string>> got;
    // A Unix datagram is in the receiver's queue once the send returns, so reading without waiting
    // finds all four in order.
    for (const std::string &d : daemon.received()) {
        got.push_back(split(d));
    }
    // user facility (8) + debug 7, info 6, warning 4, error 3; the text verbatim, never a format.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"<15>", "recv fans data 4"},
                       {"<14>", "powered on"},
                       {"<12>", "BlueZ: link to dev_1 lost"},
                       {"<11>", "get cpu temper error %s%n"}}));
    EXPECT_EQ(SystemLog::connectAttempts(), 1);
}

TEST_F(SystemLogTest, AQuietRunSendsNoDiagnostics)
{
    LogDaemon daemon(path());
    ASSERT_TRUE(daemon.bound());
    SystemLog::useSocket(path());
    SystemLog::setThreshold(SystemLog::Priority::Info);

    // Debug is below the Info threshold, so only the second line may arrive.
    SystemLog::debug("cpu Intel");
    SystemLog::write("powered on");
    const auto got = daemon.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(split(got[0]).second, "powered on");
}

TEST_F(SystemLogTest, WithoutASocketOneTryServesEveryLine)
{
    SystemLog::useSocket(path()); // nothing listens there
    for (int i = 0; i < 100; ++i) {
        SystemLog::write("hold on mode false");
    }
    // A failed connect has to be remembered, or the hundred lines would make a hundred tries.
    EXPECT_EQ(SystemLog::connectAttempts(), 1);
}

TEST_F(SystemLogTest, ARestartedDaemonIsFoundAgainOnTheNextLine)
{
    auto daemon = std::make_unique<LogDaemon>(path());
    ASSERT_TRUE(daemon->bound());
    SystemLog::useSocket(path());
    SystemLog::write("before");
    ASSERT_EQ(daemon->received().size(), 1u);

    // The old daemon must go first: its destructor unlinks the path, which the new one needs free
    // to bind. A single assignment would build the new one before destroying the old.
    daemon.reset();
    daemon = std::make_unique<LogDaemon>(path());
    ASSERT_TRUE(daemon->bound());
    // This line meets the dead connection and must still arrive, so the log has to reconnect and
    // send it again.
    SystemLog::write("after");
    SystemLog::write("and on");
    std::vector<std::string> texts;
    for (const std::string &d : daemon->received()) {
        texts.push_back(split(d).second);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"after", "and on"}));
    // One try for the first daemon and one for the second; "and on" reuses the new connection.
    EXPECT_EQ(SystemLog::connectAttempts(), 2);
}

} // namespace
