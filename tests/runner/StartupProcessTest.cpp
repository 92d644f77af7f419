// Both runs (with and without a window) as processes, over files that stand in the way of the start-up: a
// settings file that is a folder or a FIFO, a LocalStorage.json that is one. No such file may hold the run:
// where the settings are the cause the run goes on with them in memory and says so, otherwise it ends with
// status 1 (what a service manager's restart-on-failure looks at); and --duration ends it either way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace
{

struct Obstacle {
    const char *name;
    const char *relativePath; // under the run's own home
    bool fifo;                // else a folder
    int exitCode;
    const char *said; // in the run's output; null when it goes to the system log only
};

struct StartupCase {
    Obstacle obstacle;
    bool window;
};

class StartupProcessTest : public ::testing::TestWithParam<StartupCase>
{
protected:
    void TearDown() override
    {
        if (m_run.state() != QProcess::NotRunning) {
            m_run.kill();
            m_run.waitForFinished(5000);
        }
    }

    QTemporaryDir m_home;
    QProcess m_run;
};

TEST_P(StartupProcessTest, EndsWithTheRightStatusAndSaysWhy)
{
    const Obstacle &obstacle = GetParam().obstacle;
    ASSERT_TRUE(m_home.isValid());
    const QString path = m_home.filePath(QString::fromLatin1(obstacle.relativePath));
    ASSERT_TRUE(QDir().mkpath(obstacle.fifo ? QFileInfo(path).absolutePath() : path));
    if (obstacle.fifo) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    ASSERT_TRUE(QDir().mkpath(m_home.filePath("runtime")));
    ::chmod(QFile::encodeName(m_home.filePath("runtime")).constData(), 0700);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home.path());
    environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
    environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // A run that goes on is ended by --duration; one that fails must end long before its --duration would.
    QStringList arguments{"--simulate", "--duration", obstacle.exitCode == 0 ? "2" : "120"};
    if (GetParam().window)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    else
        arguments.prepend("--headless");
    m_run.setProcessEnvironment(environment);
    m_run.setProcessChannelMode(QProcess::MergedChannels);
    m_run.start(QStringLiteral(ZELVORA_EXECUTABLE), arguments);
    ASSERT_TRUE(m_run.waitForStarted());
    // Well past two seconds, well short of 120: a run that hangs (on the FIFO, or idling after a failed
    // start-up) fails.
    ASSERT_TRUE(m_run.waitForFinished(30000)) << "the run did not end: " << m_run.readAll().toStdString();
    const QString output = QString::fromUtf8(m_run.readAll());
    EXPECT_EQ(m_run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_run.exitCode(), obstacle.exitCode) << output.toStdString();
    if (obstacle.said) {
        EXPECT_TRUE(output.contains(QString::fromLatin1(obstacle.said))) << output.toStdString();
    }
    // What stood there is left as it was.
    EXPECT_EQ(QFileInfo(path).isDir(), !obstacle.fifo);
}

constexpr Obstacle kObstacles[] = {
    {"SettingsFolder", "config/Zelvora/Zelvora.ini", false, 0, "kept in memory for this run only"},
    {"SettingsFifo", "config/Zelvora/Zelvora.ini", true, 0, "not a regular file"},
    {"PluginPreferencesFifo", "config/Zelvora/LocalPlugin.ini", true, 0, nullptr},
    {"LocalStorageFolder", "data/Zelvora/Zelvora/LocalStorage.json", false, 1, "start-up stopped at step 2"},
    {"LocalStorageFifo", "data/Zelvora/Zelvora/LocalStorage.json", true, 1, "start-up stopped at step 2"},
};

std::vector<StartupCase> cases()
{
    std::vector<StartupCase> all;
    for (const bool window : {false, true}) {
        for (const Obstacle &obstacle : kObstacles)
            all.push_back({obstacle, window});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Runs, StartupProcessTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<StartupCase> &info) {
                             return std::string(info.param.window ? "Window" : "Headless") +
                                    info.param.obstacle.name;
                         });

// Two runs started together on one new home (as two --connect runs from a script): neither loses a save to
// the other's start-up clean-up, and both use the one serial number the first of them stored.
TEST(TwoRunsOnOneHome, KeepOneSerialNumberAndEverySave)
{
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(home.filePath("runtime")));
        ::chmod(QFile::encodeName(home.filePath("runtime")).constData(), 0700);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        QProcess runs[2];
        for (QProcess &run : runs) {
            run.setProcessEnvironment(environment);
            run.setProcessChannelMode(QProcess::MergedChannels);
            run.start(QStringLiteral(ZELVORA_EXECUTABLE),
                      {"--headless", "--simulate", "--connect", "ZelvoraSim-3", "--duration", "2"});
        }
        QStringList serials;
        for (QProcess &run : runs) {
            ASSERT_TRUE(run.waitForFinished(30000)) << "round " << round;
            const QString output = QString::fromUtf8(run.readAll());
            EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
            EXPECT_FALSE(output.contains(QStringLiteral("not saved"))) << output.toStdString();
            static const QRegularExpression serial(QStringLiteral("serialNumber (\\d+) "));
            const auto found = serial.match(output);
            ASSERT_TRUE(found.hasMatch()) << output.toStdString();
            serials << found.captured(1);
        }
        EXPECT_EQ(serials[0], serials[1]) << "round " << round;
    }
}

} // namespace
