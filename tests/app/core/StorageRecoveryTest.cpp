// A preferences file that cannot be parsed (found by fuzzing the stored settings) must not keep the store
// from opening: it is kept aside and the store starts empty and writable. So must anything else found in
// the settings file's place.
#include "app/core/StorageManager.h"
#include "tests/fakes/FreshProcess.h"

#include "tests/app/core/CoreTestSupport.h"
#include "tests/app/core/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

TEST(StorageRecoveryTest, UnparsableSettingsFileIsKeptAsideAndTheStoreOpens)
{
    FreshProcess process;
    ASSERT_TRUE(process.isValid());
    ASSERT_TRUE(StorageManager::instance().init());
    const QString path = StorageManager::instance().settingsPath();
    StorageManager::resetForTests();

    // A section header cut short by bytes that are not UTF-8.
    const QByteArray broken("[Genera\xed\x03\nKConfig=\"{}\"\n");
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
    }

    auto &storage = StorageManager::instance();
    std::string error;
    ASSERT_TRUE(storage.init(&error)) << error;
    EXPECT_FALSE(storage.getString(StorageManager::kConfigKey).has_value());
    EXPECT_TRUE(storage.setString(StorageManager::kConfigKey, "{\"langCode\":\"en\"}"));
    EXPECT_EQ(storage.getString(StorageManager::kConfigKey),
              std::optional<std::string>("{\"langCode\":\"en\"}"));

    QFile aside(path + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);
    StorageManager::resetForTests();
}

} // namespace

namespace
{

using coretest::StoreFixture;

// What stands where the settings file belongs. None of it may hold the start-up: what is not a regular file
// is never opened and the run goes on with the settings in memory, leaving it as it is; a file far larger
// than this program writes (or one holding such a value) is moved aside and said so.
struct BadSettings {
    const char *name;
    enum Kind { Folder, Fifo, LinkToFifo, TooLarge, ValueTooLarge } kind;
    bool inMemory;       // the file is left alone and the settings last this run only
    const char *logged;  // in the start-up's log line
};

class BadSettingsFile : public StoreFixture, public ::testing::WithParamInterface<BadSettings>
{
};

TEST_P(BadSettingsFile, NeitherHangsNorStopsTheStartUp)
{
    const BadSettings &c = GetParam();
    const QString path = StorageManager::instance().settingsPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray kept = "[General]\nserialNumber=1797000000000\n";
    const QByteArray huge(int(StorageManager::kMaxValueChars) + 1, 'x');
    QByteArray written;
    switch (c.kind) {
    case BadSettings::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case BadSettings::Fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case BadSettings::LinkToFifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_process.filePath("fifo")).constData(), 0644), 0);
        ASSERT_TRUE(QFile::link(m_process.filePath("fifo"), path));
        break;
    case BadSettings::TooLarge:
        written = kept + "KUser=" + QByteArray(int(StorageManager::kMaxSettingsFileBytes), 'x') + "\n";
        coretest::writeFileContents(path, written);
        break;
    case BadSettings::ValueTooLarge:
        written = kept + "KConfig=" + huge + "\n";
        coretest::writeFileContents(path, written);
        break;
    }

    StorageManager::resetForTests();
    auto &storage = StorageManager::instance();
    std::string error;
    ASSERT_TRUE(storage.init(&error)) << error;
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.front().find(c.logged), std::string::npos) << m_log.front();
    EXPECT_FALSE(storage.getString(StorageManager::kConfigKey).has_value());
    EXPECT_EQ(storage.isWritable(), !c.inMemory);

    const bool saved = storage.setString(StorageManager::kConfigKey, R"({"langCode":"en"})");
    EXPECT_EQ(storage.getString(StorageManager::kConfigKey), std::optional<std::string>(R"({"langCode":"en"})"));
    const QFileInfo file(path);
    switch (c.kind) {
    case BadSettings::Folder:
        EXPECT_TRUE(file.isDir());
        break;
    case BadSettings::Fifo:
        EXPECT_EQ(file.symLinkTarget(), QString());
        EXPECT_FALSE(file.isFile());
        break;
    case BadSettings::LinkToFifo:
        EXPECT_TRUE(file.isSymLink());
        EXPECT_FALSE(QFileInfo(m_process.filePath("fifo")).isFile());
        break;
    case BadSettings::TooLarge:
    case BadSettings::ValueTooLarge:
        EXPECT_EQ(coretest::fileContents(path + ".too-large"), written);
        EXPECT_TRUE(saved);
        break;
    }
    EXPECT_EQ(saved, !c.inMemory);
    // What was not refused is still there.
    EXPECT_EQ(storage.getString(StorageManager::kSerialNumberKey).has_value(),
              c.kind == BadSettings::ValueTooLarge);
    if (c.kind == BadSettings::ValueTooLarge) {
        StorageManager::resetForTests();
        ASSERT_TRUE(StorageManager::instance().init(&error)) << error;
        EXPECT_EQ(StorageManager::instance().serialNumber([] { return std::int64_t(1); }), "1797000000000");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingsFile,
    ::testing::Values(BadSettings{"Folder", BadSettings::Folder, true, "kept in memory for this run only"},
                      BadSettings{"Fifo", BadSettings::Fifo, true, "not a regular file"},
                      BadSettings{"LinkToFifo", BadSettings::LinkToFifo, true, "not a regular file"},
                      BadSettings{"TooLarge", BadSettings::TooLarge, false, "is too large"},
                      BadSettings{"ValueTooLarge", BadSettings::ValueTooLarge, false, "KConfig"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreFixture, AValueFarTooLongIsNeverStored)
{
    auto &storage = StorageManager::instance();
    const std::string huge(std::size_t(StorageManager::kMaxValueChars) + 1, 'x');
    EXPECT_FALSE(storage.setString(StorageManager::kUserKey, huge));
    EXPECT_FALSE(storage.getString(StorageManager::kUserKey).has_value());
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("not stored"), std::string::npos) << m_log.back();
}

// LocalStorage.json holds nothing the run needs, but a FIFO in its place must end the start-up with a reason
// (the run then ends with a failure status), never hold it.
TEST_F(StoreFixture, ALocalStorageThatIsNotAFileEndsTheStartUpWithAReason)
{
    const QString path = StorageManager::instance().localStoragePath();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    StorageManager::resetForTests();
    std::string error;
    EXPECT_FALSE(StorageManager::instance().init(&error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    ASSERT_TRUE(QFile::remove(path));
}

} // namespace
