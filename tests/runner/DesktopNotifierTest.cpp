// Desktop notifications of the alerts against a notification server of the test's own, on a session bus of
// the test's own: what each Notify carries, that it is sent without waiting, that an alert's next notice
// replaces its bubble, and that a desktop without a server costs one log line.
#include "runner/window/DesktopNotifier.h"

#include "app/core/LogUtil.h"
#include "tests/fakes/FakeNotificationServer.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

template <class Pred> bool waitFor(Pred pred)
{
    const QDeadlineTimer limit(10000);
    while (!pred() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pred();
}

class DesktopNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start());
        LogUtil::setSink([this](const std::string &line) { log.push_back(line); });
    }
    void TearDown() override { LogUtil::setSink({}); }

    QDBusConnection client(const char *name)
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(m_bus.address(), QString::fromLatin1(name));
        EXPECT_TRUE(connection.isConnected());
        return connection;
    }

    long failures() const
    {
        return std::count_if(log.begin(), log.end(), [](const std::string &line) {
            return line.find("alerts: no desktop notifications") != std::string::npos;
        });
    }

    PrivateSessionBus m_bus;
    std::vector<std::string> log;
};

TEST_F(DesktopNotifierTest, EachNoticeIsOneNotifySentWithoutWaitingAndReplacesItsAlertsBubble)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.start(m_bus.address()));
    DesktopNotifier notifier(client("notifier-replaces"));

    // The server answers on this thread: a call that waited for it would never return in time.
    notifier.notify(Alert::UnitLost, QStringLiteral("lost"));
    EXPECT_TRUE(server.calls().empty()) << "the call is sent without waiting";
    ASSERT_TRUE(waitFor([&] { return server.calls().size() == 1; }));
    const FakeNotificationServer::Call &first = server.calls()[0];
    EXPECT_EQ(first.appName, QStringLiteral("Zelvora"));
    EXPECT_EQ(first.appIcon, QStringLiteral("zelvora"));
    EXPECT_EQ(first.summary, QStringLiteral("lost"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.expireTimeout, -1);
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).value<uchar>(), 1);
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("zelvora"));
    // The reply carries the bubble's id.
    ASSERT_TRUE(waitFor([&] { return notifier.pendingCalls() == 0; }));

    struct Case {
        Alert alert;
        const char *text;
        uint replaces; // 0: a bubble of its own
        uchar urgency;
    };
    const uint lostId = first.id;
    for (const Case &c : {Case{Alert::UnitLost, "back", lostId, 1}, Case{Alert::Condensation, "dew", 0, 2},
                          Case{Alert::WaterHot, "hot", 0, 2}, Case{Alert::NoCpuReading, "cpu", 0, 1},
                          Case{Alert::UnitSilent, "silent", 0, 1}}) {
        const std::size_t before = server.calls().size();
        notifier.notify(c.alert, QString::fromLatin1(c.text));
        ASSERT_TRUE(waitFor([&] {
            return server.calls().size() == before + 1 && notifier.pendingCalls() == 0;
        })) << c.text;
        const FakeNotificationServer::Call &call = server.calls().back();
        EXPECT_EQ(call.summary, QString::fromLatin1(c.text));
        EXPECT_EQ(call.replacesId, c.replaces) << c.text;
        EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).value<uchar>(), c.urgency) << c.text;
    }
    EXPECT_EQ(failures(), 0);
}

TEST_F(DesktopNotifierTest, WithoutANotificationServerOneLogLineAndTheRunGoesOn)
{
    DesktopNotifier notifier(client("notifier-alone"));
    notifier.notify(Alert::UnitLost, QStringLiteral("lost"));
    notifier.notify(Alert::WaterHot, QStringLiteral("hot"));
    notifier.notify(Alert::UnitSilent, QStringLiteral("silent"));
    ASSERT_TRUE(waitFor([&] { return notifier.pendingCalls() == 0; }));
    EXPECT_EQ(failures(), 1);

    // A server that turns up later gets the next notice.
    FakeNotificationServer server;
    ASSERT_TRUE(server.start(m_bus.address()));
    notifier.notify(Alert::Condensation, QStringLiteral("dew"));
    ASSERT_TRUE(waitFor([&] { return server.calls().size() == 1; }));
    EXPECT_EQ(server.calls()[0].summary, QStringLiteral("dew"));
}

} // namespace
