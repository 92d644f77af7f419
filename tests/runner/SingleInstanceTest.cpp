// One window per user: a second start finds the first through its socket and asks it to come forward.
#include "runner/window/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Checks that claim() returns true for the first start and false for a later one, which makes the
// first emit activationRequested. All instances live in one process and thread, so the first
// notices a caller only when drain() runs the event loop; requests are counted after that. The
// fixtures steer the socket's place through environment variables, which have to be set before a
// SingleInstance is created. Further tests put stale or foreign entries at that place.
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
        // Owner-only access is what the XDG rules ask of a runtime folder, so the test's folder
        // looks like a real one.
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

    // Two rounds show that the first instance goes on listening after it has answered once: the
    // count is 1 after the first round and 2 after the second.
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
    // Closing a QLocalServer normally removes its socket file, so this branch makes sure that
    // something is in the way.
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a plain file in its place serves as well
        stale.close();
    }
    SingleInstance next;
    EXPECT_TRUE(next.claim());
    // A true from claim() could also mean running without a socket; a further start being turned
    // away shows that the path was really taken over.
    SingleInstance after;
    EXPECT_FALSE(after.claim()) << "the new one listens";
}

// What may sit at the socket's place instead of a socket; none of it means a run is there.
struct NotASocket {
    // Becomes the suffix of the test's name, so it may hold only letters and digits.
    const char *name;
    // Creates the entry at path and returns whether that worked. Only the link cases use
    // elsewhere, for the target.
    std::function<bool(const QString &path, const QString &elsewhere)> make;
};

class NonSocketAtTheSocketPath : public SingleInstanceTest, public ::testing::WithParamInterface<NotASocket>
{
};

TEST_P(NonSocketAtTheSocketPath, IsTakenForStaleAndTheFirstStartListens)
{
    const QString path = m_dir.filePath(QStringLiteral("zelvora.sock"));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(GetParam().make(path, elsewhere));
    // Has to be read before claim(), which replaces the entry.
    const bool linked = QFileInfo(path).isSymLink();

    SingleInstance first;
    ASSERT_EQ(first.socketPath(), path);
    EXPECT_TRUE(first.claim());
    SingleInstance second;
    EXPECT_FALSE(second.claim()) << "the first one listens: one window only";
    // A link goes, not what it points to.
    EXPECT_EQ(QFileInfo::exists(elsewhere + QStringLiteral("/kept")) || QFileInfo(elsewhere).isFile(),
              linked);
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, NonSocketAtTheSocketPath,
    ::testing::Values(NotASocket{"EmptyFolder",
                                 [](const QString &path, const QString &) { return QDir().mkdir(path); }},
                      NotASocket{"FolderWithFiles",
                                 [](const QString &path, const QString &) {
                                     // Only names the file; it is created by open(), which needs
                                     // the folder from mkdir() and therefore comes second in the
                                     // && chain.
                                     QFile inside(path + QStringLiteral("/x"));
                                     return QDir().mkdir(path) && inside.open(QIODevice::WriteOnly);
                                 }},
                      NotASocket{"Fifo",
                                 [](const QString &path, const QString &) {
                                     return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
                                 }},
                      NotASocket{"LinkToAFile",
                                 [](const QString &path, const QString &elsewhere) {
                                     QFile target(elsewhere);
                                     return target.open(QIODevice::WriteOnly) && QFile::link(elsewhere, path);
                                 }},
                      NotASocket{"LinkToAFolder",
                                 [](const QString &path, const QString &elsewhere) {
                                     // The marker file shows whether clearing the path emptied the
                                     // folder behind the link.
                                     QFile kept(elsewhere + QStringLiteral("/kept"));
                                     return QDir().mkdir(elsewhere) && kept.open(QIODevice::WriteOnly) &&
                                            QFile::link(elsewhere, path);
                                 }}),
    [](const ::testing::TestParamInfo<NotASocket> &info) { return std::string(info.param.name); });

// Without XDG_RUNTIME_DIR: a folder of the user's own in the cache folder, not the shared temporary one.
class WithoutRuntimeDir : public SingleInstanceTest
{
protected:
    void SetUp() override
    {
        // Goes first because m_cache lies inside m_dir, which the base checks. It also sets
        // XDG_RUNTIME_DIR, so the value saved below is the test folder's path.
        SingleInstanceTest::SetUp();
        // Only the name is set here; the folder does not exist yet, so the code under test has to
        // create it.
        m_cache = m_dir.filePath(QStringLiteral("cache"));
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", m_cache.toUtf8());
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
        qputenv("XDG_CACHE_HOME", m_savedCache);
    }

    QString folder() const { return m_cache + QStringLiteral("/zelvora-runtime"); }

    QString m_cache;
    QByteArray m_savedRuntime;
    QByteArray m_savedCache;
};

TEST_F(WithoutRuntimeDir, APrivateFolderIsMadeAndUsed)
{
    // The order matters: the first pass starts with no folder, and the second reuses the one made
    // by the first, opened to 0755, and expects 0700 again.
    for (const bool existedOpen : {false, true}) {
        if (existedOpen) {
            // Left open to others (an older run, a hand-made folder): closed again.
            ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
        }
        SingleInstance first;
        ASSERT_EQ(first.socketPath(), folder() + QStringLiteral("/zelvora.sock"))
            << "open before: " << existedOpen;
        struct stat st {
        };
        // lstat() does not follow links, so a link in the folder's place would fail the S_ISDIR
        // check instead of passing as its target.
        ASSERT_EQ(::lstat(QFile::encodeName(folder()).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());

        int requests = 0;
        QObject::connect(&first, &SingleInstance::activationRequested, [&requests] { ++requests; });
        ASSERT_TRUE(first.claim());
        SingleInstance later;
        EXPECT_FALSE(later.claim());
        drain();
        EXPECT_EQ(requests, 1);
    }
}

TEST_F(WithoutRuntimeDir, AFolderThatIsALinkIsNotTrusted)
{
    // A link at the folder's place could lead anywhere, a folder somebody else controls included.
    const QString other = m_dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    // The link needs an existing parent folder, and SetUp() does not create one.
    ASSERT_TRUE(QDir().mkpath(m_cache));
    ASSERT_TRUE(QFile::link(other, folder()));
    // A socket that answers, planted there.
    QLocalServer planted;
    // Were the link followed, this server would accept the connection and claim() would return
    // false as if another run were there.
    ASSERT_TRUE(planted.listen(other + QStringLiteral("/zelvora.sock")));

    SingleInstance instance;
    // An empty path means that no socket is used at all; claim() then still returns true, so the
    // program can start.
    EXPECT_TRUE(instance.socketPath().isEmpty()) << instance.socketPath().toStdString();
    EXPECT_TRUE(instance.claim()) << "runs, unguarded, rather than taking the planted socket for a run";
}

} // namespace
