// One window per user: a second start finds the first through its socket and asks it to come forward.
#include "runner/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

void drain()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile::setPermissions(m_dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
    }

    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstToShowItselfAndEnds)
{
    SingleInstance first;
    ASSERT_TRUE(first.socketPath().startsWith(m_dir.path()));
    int requests = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&requests] { ++requests; });
    ASSERT_TRUE(first.claim());

    for (int start = 1; start <= 2; ++start) {
        SingleInstance later;
        EXPECT_FALSE(later.claim()) << "start " << start;
        drain();
        EXPECT_EQ(requests, start);
    }
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadProcessDoesNotBlockTheNextStart)
{
    // What a crashed run leaves behind: the socket file with nobody listening.
    {
        QLocalServer dead;
        ASSERT_TRUE(dead.listen(m_dir.filePath(QStringLiteral("zelvora.sock"))));
        dead.setMaxPendingConnections(0);
        dead.close();
    }
    QFile stale(m_dir.filePath(QStringLiteral("zelvora.sock")));
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a plain file in its place serves as well
        stale.close();
    }
    SingleInstance next;
    EXPECT_TRUE(next.claim());
    SingleInstance after;
    EXPECT_FALSE(after.claim()) << "the new one listens";
}

} // namespace
