// Saves that cannot be completed: a disk that fills up mid-save or a settings folder without write access.
// The old file stays as it was, the failure is logged and announced (SaveFailedEvent), and the run goes on
// with what it holds in memory. Also: the application's own files are the user's alone.
#include "app/core/Autostart.h"
#include "app/core/EventBus.h"

#include "tests/app/core/CoreTestSupport.h"
#include "tests/app/core/TestFiles.h"
#include "tests/fakes/FreshProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using coretest::FullDisk;
using coretest::StoreFixture;


unsigned modeOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Collects the SaveFailedEvents fired while it lives.
struct SaveFailures {
    std::vector<std::string> lines;
    Subscription subscription = eventBus().listen([this](const Event &event) {
        if (const auto *failed = std::get_if<SaveFailedEvent>(&event))
            lines.push_back(failed->logLine);
    });
};

// Room the disk has left: none at all, or part of the new file.
struct RoomCase {
    const char *name;
    std::size_t room;
};

class SettingsOnAFullDisk : public StoreFixture, public ::testing::WithParamInterface<RoomCase>
{
};

TEST_P(SettingsOnAFullDisk, KeepTheOldFileAndSaySo)
{
    auto &storage = StorageManager::instance();
    ASSERT_TRUE(storage.setString(StorageManager::kSerialNumberKey, "1797000000000"));
    ASSERT_TRUE(storage.setString(StorageManager::kConfigKey, R"({"langCode":"en"})"));
    const QString path = storage.settingsPath();
    const QByteArray before = coretest::fileContents(path);
    ASSERT_TRUE(before.contains("1797000000000"));

    SaveFailures failures;
    {
        FullDisk disk(GetParam().room);
        EXPECT_FALSE(storage.setString(StorageManager::kConfigKey, R"({"langCode":"zh"})"));
    }
    EXPECT_EQ(coretest::fileContents(path), before);
    EXPECT_EQ(storage.getString(StorageManager::kConfigKey), std::optional<std::string>(R"({"langCode":"zh"})"))
        << "the change holds for this run";
    EXPECT_EQ(failures.lines.size(), 1u);
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("not saved"), std::string::npos) << m_log.back();
    EXPECT_NE(m_log.back().find(std::strerror(ENOSPC)), std::string::npos) << m_log.back();
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(path).fileName()})
        << "nothing of the failed save is left behind";

    newRun();
    EXPECT_EQ(StorageManager::instance().serialNumber([] { return std::int64_t(1); }), "1797000000000");
    EXPECT_EQ(StorageManager::instance().getString(StorageManager::kConfigKey),
              std::optional<std::string>(R"({"langCode":"en"})"));
}

INSTANTIATE_TEST_SUITE_P(Room, SettingsOnAFullDisk,
                         ::testing::Values(RoomCase{"None", 0}, RoomCase{"PartOfTheFile", 40}),
                         [](const auto &info) { return std::string(info.param.name); });

class AutostartOnAFullDisk : public ::testing::TestWithParam<RoomCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        LogUtil::setSink([this](const std::string &line) { m_log.push_back(line); });
    }
    void TearDown() override { LogUtil::setSink({}); }

    FreshProcess m_process;
    std::vector<std::string> m_log;
};

TEST_P(AutostartOnAFullDisk, ReportsTheFailureAndKeepsTheEntryItHad)
{
    const QString path = Autostart::entryPath();
    ASSERT_TRUE(path.startsWith(m_process.filePath("config")));
    // No entry yet: none appears, and the switch stays off.
    {
        FullDisk disk(GetParam().room);
        QString error;
        EXPECT_FALSE(Autostart::setEnabled(true, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(Autostart::isEnabled());
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("autostart entry"), std::string::npos) << m_log.back();

    // An earlier entry stays whole.
    coretest::writeFileContents(path, "[Desktop Entry]\nExec=zelvora --minimized\n");
    {
        FullDisk disk(GetParam().room);
        EXPECT_FALSE(Autostart::setEnabled(true));
    }
    EXPECT_EQ(coretest::fileContents(path), "[Desktop Entry]\nExec=zelvora --minimized\n");
    EXPECT_TRUE(Autostart::setEnabled(true));
    EXPECT_EQ(coretest::fileContents(path), Autostart::entryText());
}

INSTANTIATE_TEST_SUITE_P(Room, AutostartOnAFullDisk,
                         ::testing::Values(RoomCase{"None", 0}, RoomCase{"PartOfTheFile", 40}),
                         [](const auto &info) { return std::string(info.param.name); });

// A run killed mid-save leaves its staged copy or the new file beside the old one; the next start clears
// them away and keeps the settings file. Another run on the same home may be saving at that moment: what it
// has staged is left alone.
TEST_F(StoreFixture, OnlyLeftoversOfAKilledSaveAreClearedAtTheNextStart)
{
    ASSERT_TRUE(StorageManager::instance().setString(StorageManager::kSerialNumberKey, "1797000000000"));
    const QString path = StorageManager::instance().settingsPath();
    const QString folder = QFileInfo(path).absolutePath();
    // A process number no process can have.
    const QString dead = QStringLiteral(".saving-2147483647-3");
    const QString live = QStringLiteral(".saving-%1-7").arg(::getpid());
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    struct Leftover {
        QString suffix;
        bool old;
        bool stays;
    };
    const std::vector<Leftover> leftovers = {
        {dead, true, false},
        {dead + QStringLiteral("-check"), true, false},
        {QStringLiteral(".Ab12Cd"), true, false},
        // Another run saving right now: its stage, its read-back copy and the checked writer's new file.
        {dead + QStringLiteral("-value"), false, true},
        {QStringLiteral(".Xy34Zw"), false, true},
        // A run that is alive keeps even an old stage (it may have been stopped mid-save).
        {live, true, true},
    };
    QStringList expected = {QStringLiteral("LocalPlugin.ini"), QStringLiteral("Zelvora.ini")};
    for (const Leftover &leftover : leftovers) {
        const QString name = path + leftover.suffix;
        coretest::writeFileContents(name, "[General]\nKConfig=torn");
        if (leftover.old) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
        if (leftover.stays)
            expected << QFileInfo(name).fileName();
    }
    coretest::writeFileContents(QDir(folder).filePath(QStringLiteral("LocalPlugin.ini")), "[General]\n");
    newRun();
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    EXPECT_EQ(StorageManager::instance().serialNumber([] { return std::int64_t(1); }), "1797000000000");
}

// Under the usual umask the files would be readable by everyone; the settings hold the account's e-mail and
// phone.
TEST_F(StoreFixture, OwnFilesAreTheUsersAlone)
{
    const mode_t previous = ::umask(022);
    const auto expectPrivate = [] {
        const auto &storage = StorageManager::instance();
        EXPECT_EQ(modeOf(storage.settingsPath()), 0600u);
        EXPECT_EQ(modeOf(storage.localStoragePath()), 0600u);
        EXPECT_EQ(modeOf(QFileInfo(storage.settingsPath()).absolutePath()), 0700u);
        EXPECT_EQ(modeOf(QFileInfo(storage.localStoragePath()).absolutePath()), 0700u);
    };
    EXPECT_TRUE(StorageManager::instance().setString(StorageManager::kUserKey, R"({"email":"li@example.com"})"));
    expectPrivate();

    // Files and folders an earlier version left open are closed at the next start.
    for (const QString &path :
         {StorageManager::instance().settingsPath(), StorageManager::instance().localStoragePath()}) {
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0755), 0);
    }
    newRun();
    expectPrivate();
    ::umask(previous);
}

// A settings file kept by a dotfile manager: a link to a file elsewhere. The start-up changes neither, and a
// save keeps the link and puts the new settings into the file it leads to, with the mode it had.
TEST_F(StoreFixture, ALinkedSettingsFileStaysALink)
{
    const QString path = StorageManager::instance().settingsPath();
    const QString target = m_process.filePath(QStringLiteral("dotfiles/Zelvora.ini"));
    coretest::writeFileContents(target, "[General]\nserialNumber=1797000000000\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::link(target, path));

    newRun();
    EXPECT_EQ(modeOf(target), 0644u);
    ASSERT_TRUE(StorageManager::instance().setString(StorageManager::kConfigKey, R"({"langCode":"en"})"));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), target);
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_TRUE(coretest::fileContents(target).contains("langCode")) << coretest::fileContents(target).toStdString();
    newRun();
    EXPECT_EQ(StorageManager::instance().serialNumber([] { return std::int64_t(1); }), "1797000000000");
    EXPECT_EQ(StorageManager::instance().getString(StorageManager::kConfigKey),
              std::optional<std::string>(R"({"langCode":"en"})"));
}

// A settings folder the run cannot write: the store opens with what the file holds, says once that changes
// last this run only, and every later change is held in memory.
struct ReadOnlyCase {
    const char *name;
    bool needsNonRoot; // root writes through a folder's mode bits
};

class ReadOnlySettingsFolder : public ::testing::TestWithParam<ReadOnlyCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        LogUtil::setSink([this](const std::string &line) { m_log.push_back(line); });
    }
    void TearDown() override
    {
        ::chmod(QFile::encodeName(m_process.filePath("config/Zelvora")).constData(), 0700);
        LogUtil::setSink({});
        FreshProcess::newRun();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_process.filePath("config"));
    }

    FreshProcess m_process;
    std::vector<std::string> m_log;
};

TEST_P(ReadOnlySettingsFolder, RunsOnWithTheSettingsInMemory)
{
    if (GetParam().needsNonRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    if (std::string(GetParam().name) == "FolderCannotBeMade") {
        // A plain file stands where the configuration folder belongs.
        coretest::writeFileContents(m_process.filePath("blocker"), "x");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_process.filePath("blocker/config"));
    } else {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_process.filePath("config"));
        coretest::writeFileContents(m_process.filePath("config/Zelvora/Zelvora.ini"), "[General]\nserialNumber=1797000000000\n");
        ASSERT_EQ(::chmod(QFile::encodeName(m_process.filePath("config/Zelvora")).constData(), 0500), 0);
    }

    SaveFailures failures;
    auto &storage = StorageManager::instance();
    std::string error;
    ASSERT_TRUE(storage.init(&error)) << error;
    EXPECT_FALSE(storage.isWritable());
    EXPECT_EQ(failures.lines.size(), 1u) << "said once at the start";
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("kept in memory for this run"), std::string::npos) << m_log.back();

    EXPECT_FALSE(storage.setString(StorageManager::kConfigKey, R"({"langCode":"en"})"));
    EXPECT_EQ(storage.getString(StorageManager::kConfigKey), std::optional<std::string>(R"({"langCode":"en"})"));
    if (GetParam().needsNonRoot) {
        EXPECT_EQ(modeOf(m_process.filePath("config/Zelvora")), 0500u) << "the user's choice stands";
    }
    const std::string serial = storage.serialNumber([] { return std::int64_t(1800000000000); });
    EXPECT_EQ(serial, GetParam().needsNonRoot ? "1797000000000" : "1800000000000");
}

INSTANTIATE_TEST_SUITE_P(Folders, ReadOnlySettingsFolder,
                         ::testing::Values(ReadOnlyCase{"FolderCannotBeMade", false},
                                           ReadOnlyCase{"FolderWithoutWriteAccess", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
