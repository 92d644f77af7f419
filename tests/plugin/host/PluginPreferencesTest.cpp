/*
 * Stores values through PluginPreferences in an INI file and reads them back, through a second
 * instance where persistence matters. The remaining tests cover removal, an entry it cannot
 * decode, the default file's location, and a path that is not a regular file.
 */
#include "plugin/host/PluginPreferences.h"
#include "plugin/host/SystemLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using channel::Value;
using channel::ValueList;
using channel::ValueMap;

class PluginPreferencesTest : public ::testing::Test
{
protected:
    QString file() const { return m_dir.filePath("LocalPlugin.ini"); }
    QTemporaryDir m_dir;
};

TEST_F(PluginPreferencesTest, ValuesReadBackExactlyAcrossInstances)
{
    // One value of each kind, with an integer too large for 32 bits. The last key holds characters
    // that mean something to QSettings or the INI format, such as the slash that separates groups.
    const std::pair<std::string, Value> stored[] = {
        {"text", Value("温度 %s")},
        {"int", Value(std::int64_t{1} << 40)},
        {"small", Value(7)},
        {"double", Value(36.5)},
        {"bool", Value(false)},
        {"list", Value(ValueList{1, "two", 3.0})},
        {"map", Value(ValueMap{{"z", 1}, {"a", ValueList{true}}})},
        {"a/b\\c=d", Value("key with separators")},
    };
    {
        // This instance is destroyed before the next one opens, so the values below have to come
        // from the file.
        PluginPreferences prefs(file());
        for (const auto &[key, value] : stored) {
            prefs.setNormalDefault(key, value);
        }
    }
    PluginPreferences prefs(file());
    for (const auto &[key, value] : stored) {
        EXPECT_EQ(prefs.getNormalDefult(key), value) << key;
    }
    // "a" is the first part of the stored key "a/b\c=d" and must not lead to it.
    EXPECT_EQ(prefs.getNormalDefult("a"), Value()) << "no key aliases another";
}

TEST_F(PluginPreferencesTest, MissingValueRemovesTheKey)
{
    PluginPreferences prefs(file());
    EXPECT_TRUE(prefs.getNormalDefult("never").isNull());
    prefs.setNormalDefault("k", Value("v"));
    prefs.setNormalDefault("k", std::nullopt);
    EXPECT_TRUE(prefs.getNormalDefult("k").isNull());
}

TEST_F(PluginPreferencesTest, UnreadableEntryReadsAsNull)
{
    {
        // QSettings writes its changes out when destroyed, so this scope has to end before the
        // file is read below.
        QSettings raw(file(), QSettings::IniFormat);
        raw.setValue("broken", QByteArray("\x09", 1));
    }
    PluginPreferences prefs(file());
    EXPECT_TRUE(prefs.getNormalDefult("broken").isNull());
}

TEST(PluginPreferencesScope, UserStoreIsApartFromTheApplications)
{
    QTemporaryDir home;
    // Must come before the objects below, which find the user's configuration directory through
    // this variable.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    PluginPreferences prefs;
    const QSettings application(QSettings::IniFormat, QSettings::UserScope, "Zelvora", "Zelvora");
    EXPECT_TRUE(prefs.fileName().startsWith(home.path()));
    EXPECT_NE(prefs.fileName(), application.fileName());
}

} // namespace

namespace
{

// A FIFO in the file's place is never opened (that would hold the run): it is left as it is, and the values
// last the run only.
TEST(PluginPreferencesFifoTest, AFifoInItsPlaceNeitherHangsNorIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("LocalPlugin.ini");
    // Opening a FIFO normally blocks until the other end is opened too, so a plain open here would
    // stall the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::vector<std::string> logged;
    // The sink holds a reference to `logged`, so it is cleared before that goes out of scope, but
    // after `prefs` is destroyed so that lines from its destructor count too.
    SystemLog::setSink([&](const std::string &line) { logged.push_back(line); });
    {
        PluginPreferences prefs(path);
        prefs.setNormalDefault("text", channel::Value("kept"));
        EXPECT_EQ(prefs.getNormalDefult("text"), channel::Value("kept"));
    }
    SystemLog::setSink({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("not a regular file"), std::string::npos) << logged[0];
    struct stat st {};
    // lstat looks at the path itself, so a link or a regular file put in its place would show.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
