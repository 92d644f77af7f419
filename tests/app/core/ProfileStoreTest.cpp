// Export and import through files, the dated backups beside the settings, restore, and the start-up that
// brings a lost configuration back from the newest good backup.
#include "app/core/AlertPreferences.h"
#include "app/core/Global.h"
#include "app/core/ProfileStore.h"
#include "app/core/SleepSettings.h"
#include "app/core/StorageManager.h"
#include "tests/app/core/CoreTestSupport.h"
#include "tests/app/core/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using coretest::StoreFixture;

class ProfileStoreTest : public StoreFixture
{
protected:
    // Starts at 2026-12-18 06:00:00 UTC; every call to the clock is one minute later.
    ProfileStore store()
    {
        // The counter lives in the fixture and not in the lambda, so each store() made within one
        // test goes on from the last minute used. The lambda holds this, so a store must not
        // outlive its test.
        return ProfileStore([this] {
            return QDateTime(QDate(2026, 12, 18), QTime(6, 0), QTimeZone::utc()).addSecs(60 * m_minutes++);
        });
    }

    QString backupPath(const char *stamp) const
    {
        // Backups lie in the settings file's own folder, with the UTC time in their name, such as
        // profile-backup-20261218T060500Z.json. The stamp goes in as given, so one with a suffix,
        // such as 20261218T060000Z-3, works too.
        return QFileInfo(StorageManager::instance().settingsPath()).absoluteDir().filePath(
            QStringLiteral("profile-backup-%1.json").arg(QString::fromLatin1(stamp)));
    }

    // What a later run reads back.
    Config storedConfig()
    {
        // This loads into Global as well, so a check of the configuration in memory has to come
        // before the call, or it would only see what was read from storage.
        newRun();
        EXPECT_TRUE(loadConfig());
        return Global::instance().config;
    }

    static bool logged(const std::vector<std::string> &log, const std::string &part)
    {
        // A match anywhere in a line is enough, so callers can leave out parts that vary, such as
        // the name a damaged file is kept under.
        for (const std::string &line : log) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    // The files a user would name (exports, imports), apart from the settings.
    QTemporaryDir m_files;
    // Minutes past 06:00 that the next call to the clock will give.
    int m_minutes = 0;
};

TEST_F(ProfileStoreTest, AnExportImportedLaterBringsBackTheConfigurationAndThePreferences)
{
    Config &config = Global::instance().config;
    config.minRssi = -65;
    config.langCode = "en";
    config.modeIndex = 2;
    config.powerCtl = std::make_shared<std::vector<int>>(std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    ASSERT_TRUE(Global::instance().saveConfig());
    // These preferences are set through their own classes and are not members of Config, so the
    // profile has to carry them beside it.
    AlertPreferences::setEnabled(Alert::WaterHot, false);
    AlertPreferences::setWaterThreshold(52);
    SleepSettings::setStandbyOnSleep(true);

    const QString file = m_files.filePath(QStringLiteral("mine.json"));
    std::string error;
    ASSERT_TRUE(store().exportTo(file, &error)) << error;
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // As any reader has it (a Config never read has no temperature differences yet).
    const std::string exported = Config::fromStoredJson(Global::instance().config.toJson()).toJsonText();

    // Everything changes; then the file comes back in.
    config = Config();
    config.minRssi = -90;
    // The values now differ from the exported ones, -90 and 30 against -65 and 52. That gives the
    // import something to replace, and lets the backup made on the way be told from the exported
    // file.
    ASSERT_TRUE(Global::instance().saveConfig());
    AlertPreferences::setEnabled(Alert::WaterHot, true);
    AlertPreferences::setWaterThreshold(30);
    SleepSettings::setStandbyOnSleep(false);

    // Importing takes two steps: readFile() parses and checks without touching the settings, and
    // adopt() then puts the result in force. A file that fails the first step never reaches the
    // second.
    const auto profile = ProfileStore::readFile(file, &error);
    ASSERT_TRUE(profile) << error;
    ASSERT_TRUE(store().adopt(*profile, &error)) << error;

    // Reading through a new run shows that adopt() stored the configuration and did not only
    // change it in memory.
    const Config read = storedConfig();
    EXPECT_EQ(read.toJsonText(), exported);
    EXPECT_EQ(*read.powerCtl, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_FALSE(AlertPreferences::enabled(Alert::WaterHot));
    EXPECT_EQ(AlertPreferences::waterThreshold(), 52);
    EXPECT_TRUE(SleepSettings::standbyOnSleep());

    // What ran before the import is backup 1.
    const auto backups = store().backups();
    // One backup and no more: the export made none, and adopt() kept the state it was about to
    // replace.
    ASSERT_EQ(backups.size(), 1u);
    const auto before = ProfileStore::readFile(backups[0].path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->config.minRssi, -90);
    EXPECT_EQ(before->preferences.waterThreshold, 30);
}

TEST_F(ProfileStoreTest, AFileThatIsNotAGoodProfileIsRefusedBeforeAnythingIsRead)
{
    const QString fifo = m_files.filePath(QStringLiteral("pipe.json"));
    // Opening a FIFO for reading normally waits for a writer, so a reader that did not check the
    // file type first could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = m_files.filePath(QStringLiteral("large.json"));
    // Ten bytes over the limit, and not valid JSON either. The message expected below is the one
    // about size, so the size has to be checked before the text is parsed.
    coretest::writeFileContents(large, QByteArray(int(Profile::kMaxBytes) + 10, '{'));
    const QString bad = m_files.filePath(QStringLiteral("bad.json"));
    auto json = store().current().toJson();
    // The rest of the profile is valid, so the refusal can only come from this one value.
    json["config"]["waterScheme"] = 5;
    coretest::writeFileContents(bad, QByteArray::fromStdString(json.dump()));

    // Taken before the loop and compared after it, to show that a refused file leaves the stored
    // settings byte for byte as they were.
    const QByteArray settingsBefore = coretest::fileContents(StorageManager::instance().settingsPath());
    const struct {
        QString path;
        std::string message;
    } cases[] = {
        {fifo, ": cannot be read (not a regular file)"},
        {large, ": not a Zelvora profile: larger than 262144 bytes"},
        {bad, ": config: \"waterScheme\" is 5, outside 0 to 2"},
        {m_files.filePath(QStringLiteral("none.json")), ": no such file"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(ProfileStore::readFile(c.path, &error));
        // The whole message is compared: the path comes first, then the reason.
        EXPECT_EQ(error, c.path.toStdString() + c.message);
    }
    EXPECT_EQ(coretest::fileContents(StorageManager::instance().settingsPath()), settingsBefore);
    EXPECT_TRUE(store().backups().empty());
}

TEST_F(ProfileStoreTest, FiveDatedBackupsAreKeptTheOldestGoingFirst)
{
    ProfileStore clocked = store();
    for (int i = 0; i < 7; ++i) {
        // Each round uses two minutes: current() takes one for the profile's date and the first
        // backUp() one for the file name. Round 0 uses 06:00 and 06:01, round 6 uses 06:12 and
        // 06:13. The repeated backUp() makes no file and takes no minute, or the stamps below
        // would shift.
        Profile profile = clocked.current();
        profile.config.minRssi = -100 + i;
        std::string error;
        ASSERT_TRUE(clocked.backUp(profile, &error)) << error;
        // The same settings again make no second backup.
        ASSERT_TRUE(clocked.backUp(profile, &error)) << error;
    }
    const auto backups = clocked.backups();
    ASSERT_EQ(backups.size(), 5u);
    // Newest first, numbered from 1; the first two (-100 and -99) are gone. (The clock also moves for the
    // profile's own date, so backups fall on odd minutes.)
    const char *stamps[] = {"20261218T061300Z", "20261218T061100Z", "20261218T060900Z", "20261218T060700Z",
                            "20261218T060500Z"};
    for (std::size_t i = 0; i < backups.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(backups[i].number, int(i) + 1);
        EXPECT_EQ(backups[i].path.toStdString(), backupPath(stamps[i]).toStdString());
        EXPECT_TRUE(backups[i].good);
        EXPECT_EQ(backups[i].size, QFileInfo(backups[i].path).size());
        EXPECT_EQ(QFileInfo(backups[i].path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        // The last of the seven profiles has -100 + 6 = -94 and comes first. Index 4 must then be
        // -98, the third one made, at 06:05.
        EXPECT_EQ(ProfileStore::readFile(backups[i].path)->config.minRssi, -94 - int(i));
    }
    EXPECT_FALSE(QFileInfo::exists(backupPath("20261218T060100Z")));
    EXPECT_FALSE(QFileInfo::exists(backupPath("20261218T060300Z")));
    const std::string list = ProfileStore::listText(backups);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 5);
    EXPECT_NE(list.find("1  2026-12-18 "), std::string::npos) << list;
    EXPECT_NE(list.find(" bytes\n"), std::string::npos) << list;
}

TEST_F(ProfileStoreTest, ANameAlreadyTakenIsNeverWrittenOverAndALinkIsNoGoodBackup)
{
    // Stopped clock: every backup is made in the same second.
    ProfileStore sameSecond([] { return QDateTime(QDate(2026, 12, 18), QTime(6, 0), QTimeZone::utc()); });
    const QString elsewhere = m_files.filePath(QStringLiteral("elsewhere.json"));
    Profile planted = sameSecond.current();
    // No other profile in this test has this value, so the planted file can't be mistaken for a
    // backup the store made.
    planted.config.minRssi = -1;
    coretest::writeFileContents(elsewhere, QByteArray::fromStdString(planted.toText()));
    // The link takes the very name the first backup would get, and it leads to a valid profile.
    // The store has to pass over the name and go on to -2 and then -3; writing to it could go
    // through the link and change the file outside.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(backupPath("20261218T060000Z")).constData()),
              0);

    Profile first = sameSecond.current();
    first.config.minRssi = -80;
    ASSERT_TRUE(sameSecond.backUp(first));
    Profile second = first;
    // The value must differ from the first, since a backup of unchanged settings is not made
    // again.
    second.config.minRssi = -81;
    ASSERT_TRUE(sameSecond.backUp(second));

    const auto backups = sameSecond.backups();
    // The link is listed, and so takes a number, but it is not marked good.
    ASSERT_EQ(backups.size(), 3u);
    // Within one second the suffix decides the order: -3 is the newest, and the plain name counts
    // as the oldest.
    EXPECT_EQ(backups[0].path.toStdString(), backupPath("20261218T060000Z-3").toStdString());
    EXPECT_EQ(backups[1].path.toStdString(), backupPath("20261218T060000Z-2").toStdString());
    EXPECT_EQ(backups[2].path.toStdString(), backupPath("20261218T060000Z").toStdString());
    EXPECT_TRUE(backups[0].good);
    EXPECT_FALSE(backups[2].good);
    // The link's target is untouched and never read as a backup.
    EXPECT_EQ(coretest::fileContents(elsewhere), QByteArray::fromStdString(planted.toText()));
    std::string error;
    EXPECT_FALSE(sameSecond.restore(3, &error));
    EXPECT_NE(error.find("a symbolic link"), std::string::npos) << error;
    // A refused restore leaves the running configuration alone, here still at its default of -100.
    EXPECT_EQ(Global::instance().config.minRssi, -100);
}

TEST_F(ProfileStoreTest, RestoreBringsABackupBackAndKeepsWhatRanAsTheNewest)
{
    ProfileStore clocked = store();
    // Newest first, these become -70 as number 1, -80 as number 2 and -90 as number 3.
    for (int rssi : {-90, -80, -70}) {
        Profile profile = clocked.current();
        profile.config.minRssi = rssi;
        ASSERT_TRUE(clocked.backUp(profile));
    }
    // No backup holds -60 yet, so finding it later shows that restore() itself saved what was
    // running.
    Global::instance().config.minRssi = -60;
    ASSERT_TRUE(Global::instance().saveConfig());

    std::string error;
    // The number is looked up in the list as it is before the call. The backup made during the
    // restore then moves the others down by one, so number 3 is -80 afterwards.
    ASSERT_TRUE(clocked.restore(3, &error)) << error;
    EXPECT_EQ(Global::instance().config.minRssi, -90);
    EXPECT_EQ(storedConfig().minRssi, -90);
    const auto backups = clocked.backups();
    // The three made above and the one restore() added, which is now number 1.
    ASSERT_EQ(backups.size(), 4u);
    EXPECT_EQ(ProfileStore::readFile(backups[0].path)->config.minRssi, -60);

    bool unusable = false;
    // The message gives the range that exists by now, 1 to 4, and the third argument reports that
    // the number asked for can't be used.
    EXPECT_FALSE(clocked.restore(9, &error, &unusable));
    EXPECT_TRUE(unusable);
    EXPECT_EQ(error, "there is no backup 9 (1 to 4)");
    // Numbers start at 1, so 0 is refused as well, and neither failed call changes the
    // configuration.
    EXPECT_FALSE(clocked.restore(0, &error));
    EXPECT_EQ(Global::instance().config.minRssi, -90);
}

// The why text is matched as part of a log line. It can stop where the line goes on with something
// that varies, such as the name the unreadable file is kept under.
struct Damage {
    const char *name;
    // Leaves the stored settings damaged in its own way.
    std::function<void(const QString &settingsPath)> damage;
    const char *why;
};

class DamagedAtStartup : public ProfileStoreTest, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(DamagedAtStartup, TheNewestGoodBackupComesBackAndTheLogSaysSo)
{
    // Two good backups and a newer damaged one.
    ProfileStore clocked = store();
    // With two minutes used per round, the backups are stamped 06:01 for -90 and 06:03 for -75.
    // The second is the one that has to come back.
    for (int rssi : {-90, -75}) {
        Profile profile = clocked.current();
        profile.config.minRssi = rssi;
        profile.config.langCode = "en";
        profile.preferences.waterThreshold = 44;
        ASSERT_TRUE(clocked.backUp(profile));
    }
    // Stamped 07:00, this is the newest by name, but its text breaks off. Choosing the latest file
    // without reading it would fail here; the start-up has to pass over it to the next good one.
    coretest::writeFileContents(backupPath("20261218T070000Z"), QByteArray("{\"format\":\"zelvora-pro"));

    const QString settings = StorageManager::instance().settingsPath();
    // The damage comes after the backups are made and before the new run, so the run finds sound
    // backups beside broken settings.
    GetParam().damage(settings);
    newRun();
    bool unreadable = false;
    const bool loaded = loadConfig(&unreadable);
    // atStartup() works from both results of loadConfig(), so it has to come right after the load
    // they describe.
    clocked.atStartup(loaded, unreadable);

    EXPECT_EQ(Global::instance().config.minRssi, -75);
    EXPECT_EQ(Global::instance().config.langCode, std::optional<std::string>("en"));
    EXPECT_EQ(AlertPreferences::waterThreshold(), 44);
    EXPECT_TRUE(logged(m_log, std::string("settings: ") + GetParam().why));
    EXPECT_TRUE(logged(m_log, "; the configuration of 2026-12-18T06:03:00Z is restored from " +
                                  backupPath("20261218T060300Z").toStdString()))
        << (m_log.empty() ? "" : m_log.back());
    // And it is what the next run reads.
    EXPECT_EQ(storedConfig().minRssi, -75);
}

// The first row breaks the INI file itself. The second leaves that file sound and cuts short only
// the JSON text stored under kConfigKey. The two are found at different stages and logged with
// different reasons, yet both must end in the same restored configuration.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedAtStartup,
    ::testing::Values(
        Damage{"SettingsFileUnreadable",
               [](const QString &path) {
                   coretest::writeFileContents(path, QByteArray("[Genera\xed\x03\nKConfig=\"{}\"\n"));
               },
               "the settings file could not be read (not an INI file) and is kept as "},
        Damage{"ConfigTextCutShort",
               [](const QString &) {
                   ASSERT_TRUE(StorageManager::instance().setString(StorageManager::kConfigKey,
                                                                    "{\"minRssi\":-7"));
               },
               "the stored configuration could not be read"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProfileStoreTest, WithoutAGoodBackupTheDefaultsStayAndAGoodStartIsBackedUp)
{
    ASSERT_TRUE(StorageManager::instance().setString(StorageManager::kConfigKey, "[1"));
    newRun();
    bool unreadable = false;
    bool loaded = loadConfig(&unreadable);
    store().atStartup(loaded, unreadable);
    EXPECT_TRUE(logged(m_log, "settings: the stored configuration could not be read; there is no good backup "
                              "to restore, the defaults are used"));
    // Defaults used in place of a lost configuration are not backed up, so they can't take one of
    // the five places or pass for a good configuration later.
    EXPECT_TRUE(store().backups().empty());

    Global::instance().config.minRssi = -66;
    ASSERT_TRUE(Global::instance().saveConfig());
    newRun();
    loaded = loadConfig(&unreadable);
    store().atStartup(loaded, unreadable);
    const auto backups = store().backups();
    // The configuration loaded well this time, and there was no backup yet, so the start-up made
    // one from it.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(ProfileStore::readFile(backups[0].path)->config.minRssi, -66);
    // An unchanged start adds none.
    newRun();
    loaded = loadConfig(&unreadable);
    store().atStartup(loaded, unreadable);
    EXPECT_EQ(store().backups().size(), 1u);
}

} // namespace
