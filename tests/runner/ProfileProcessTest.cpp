// `zelvora config export|import|backups|restore` end to end: against a running `zelvora --headless
// --simulate` on a session bus of the test's own, and against the stored settings with no instance running;
// and a run that finds its settings file damaged starting from the newest good backup.
#include "tests/fakes/InstanceEnvironment.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>

namespace
{

// Drives the real executable as child processes and checks what its config commands do to a
// profile, through a live headless instance and on the stored settings. One long-lived instance
// sits in m_run with its stderr gathered in m_log, while each command is a short process whose
// exit code and output come back as a Finished. Both kinds share m_env. Profiles travel as JSON
// files in m_dir: a test exports one, edits it, writes it, imports it and exports again to see the
// effect. An instance has to log its interface before commands can count on reaching it.
struct Finished {
    // Stays -1 when the program could not be started, so a check for exit code 0, 1 or 2 fails.
    int code = -1;
    QString out;
    QString err;
};

// GoogleTest builds a new fixture for each test, so settings and backups do not carry over and
// backup numbers can be predicted.
class ProfileProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_bus.start()) << "dbus-daemon";
        m_env = instanceEnvironment(m_dir, m_bus.address());
    }

    void TearDown() override { stopInstance(); }

    void startInstance(const QStringList &arguments)
    {
        // Drops the text of an earlier run; otherwise waitForTheInterface() could be satisfied by
        // the previous instance's line.
        m_log.clear();
        m_run.setProcessEnvironment(m_env);
        // Connected before start() so that the first lines are caught too. The lambda runs only
        // while Qt handles the process, in a waitFor call or in processEvents().
        QObject::connect(&m_run, &QProcess::readyReadStandardError,
                         [this] { m_log += QString::fromUtf8(m_run.readAllStandardError()); });
        m_run.start(QStringLiteral(ZELVORA_EXECUTABLE), arguments);
        ASSERT_TRUE(m_run.waitForStarted());
    }

    // May be called repeatedly: a test can stop its instance early and TearDown() then finds it
    // NotRunning. It asks politely first and kills only after ten seconds.
    void stopInstance()
    {
        if (m_run.state() != QProcess::NotRunning) {
            m_run.terminate();
            if (!m_run.waitForFinished(10000)) {
                m_run.kill();
                m_run.waitForFinished(5000);
            }
        }
        // Comes after the wait, so the last output still reaches m_log. Without it a second
        // startInstance() would connect again and log everything twice, and the lambda could
        // outlive m_log, which is destroyed before m_run.
        m_run.disconnect();
    }

    // Tests the predicate before the deadline, so a condition that already holds succeeds even
    // with a limit of 0. One round can block for 200 ms, so the limit may be overrun by about that
    // much.
    bool waitFor(const std::function<bool()> &predicate, int limitMs)
    {
        QDeadlineTimer deadline(limitMs);
        while (!predicate()) {
            if (deadline.hasExpired())
                return false;
            m_run.waitForReadyRead(200);
            QCoreApplication::processEvents();
        }
        return true;
    }

    // Runs a program to its end in m_dir, which is why tests can pass bare file names such as
    // changed.json.
    Finished runProgram(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.setWorkingDirectory(m_dir.path());
        process.start(program, arguments);
        Finished result;
        if (!process.waitForStarted(10000)) {
            result.err = process.errorString();
            return result;
        }
        QDeadlineTimer deadline(60000);
        // Waits in slices of 100 ms instead of one long wait, so that events are handled in
        // between and the running instance's stderr keeps being drained into m_log.
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            process.waitForFinished(100);
            QCoreApplication::processEvents();
        }
        // A crashed process has no meaningful exit code, so it is reported as -1.
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    Finished zelvora(const QStringList &arguments)
    {
        return runProgram(QStringLiteral(ZELVORA_EXECUTABLE), arguments);
    }

    // `zelvora config export NAME`, read back.
    nlohmann::json exported(const QString &name)
    {
        const Finished f = zelvora({QStringLiteral("config"), QStringLiteral("export"), name});
        EXPECT_EQ(f.code, 0) << f.err.toStdString();
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // The mask leaves only the read bits of group and others, and both must be off: an
        // exported profile is readable by its owner alone.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        // With exceptions turned off, text that is not JSON gives a discarded value. Tests check
        // is_discarded() on their first export before indexing into it.
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }

    void write(const QString &name, const nlohmann::json &json)
    {
        // The local QFile closes on return, which flushes the text before the command that reads
        // it is started.
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json.dump(2)));
    }

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("config/Zelvora/Zelvora.ini")); }

    // The log line is the signal that the instance can be reached over the bus; a command run
    // earlier might find no instance and work on the stored settings. On a timeout the whole log
    // is printed.
    void waitForTheInterface()
    {
        ASSERT_TRUE(waitFor(
            [&] { return m_log.contains(QLatin1String("control: org.zelvora.Zelvora1 on the session bus")); },
            30000))
            << m_log.toStdString();
    }

    // Declared first and so destroyed last: the process and the bus are gone before the folder
    // they use is removed.
    QTemporaryDir m_dir;
    PrivateSessionBus m_bus;
    QProcessEnvironment m_env;
    QProcess m_run;
    QString m_log;
};

TEST_F(ProfileProcessTest, TheCommandsReachTheRunningHeadlessInstance)
{
    startInstance({"--headless", "--simulate", "--duration", "240"});
    waitForTheInterface();

    nlohmann::json profile = exported(QStringLiteral("mine.json"));
    ASSERT_FALSE(profile.is_discarded());
    EXPECT_EQ(profile["format"], "zelvora-profile");
    EXPECT_EQ(profile["config"]["minRssi"], -100);
    EXPECT_EQ(profile["preferences"]["waterThreshold"], 40);

    // Values from both sections and a nested alert are changed, so that an import which applies
    // only part of the profile is noticed.
    profile["config"]["minRssi"] = -60;
    profile["config"]["langCode"] = "en";
    profile["preferences"]["waterThreshold"] = 50;
    profile["preferences"]["alerts"]["unit-lost"] = false;
    write(QStringLiteral("changed.json"), profile);
    const Finished imported = zelvora({"config", "import", "changed.json"});
    EXPECT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains(QLatin1String("changed.json is imported into the running instance")))
        << imported.out.toStdString();
    nlohmann::json now = exported(QStringLiteral("now.json"));
    EXPECT_EQ(now["config"]["minRssi"], -60);
    EXPECT_EQ(now["config"]["langCode"], "en");
    EXPECT_EQ(now["preferences"]["waterThreshold"], 50);
    EXPECT_EQ(now["preferences"]["alerts"]["unit-lost"], false);

    // A bad file is refused by the command, and a bad text by the instance itself; nothing changes.
    profile["config"]["minRssi"] = 5;
    write(QStringLiteral("bad.json"), profile);
    const Finished refused = zelvora({"config", "import", "bad.json"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(
        QLatin1String("zelvora: bad.json: config: \"minRssi\" is 5, outside -100 to 0; nothing was changed")))
        << refused.err.toStdString();
    // Calls the bus method directly, going round the command's own check of the file, so the
    // refusal has to come from the instance.
    const Finished direct = runProgram(
        QStringLiteral("gdbus"),
        {"call", "--session", "--dest", "org.zelvora.Zelvora1", "--object-path", "/org/zelvora/Zelvora1",
         "--method", "org.zelvora.Zelvora1.ImportProfile", QString::fromStdString(profile.dump())});
    EXPECT_NE(direct.code, 0);
    EXPECT_TRUE(direct.err.contains(QLatin1String(
        "org.freedesktop.DBus.Error.InvalidArgs: config: \"minRssi\" is 5, outside -100 to 0")))
        << direct.err.toStdString();
    // Still -60 from the good import: neither of the two attempts with 5 got through.
    EXPECT_EQ(exported(QStringLiteral("still.json"))["config"]["minRssi"], -60);

    // The start backed up the stored configuration; restoring it keeps the imported one as the newest.
    Finished list = zelvora({"config", "backups"});
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.startsWith(QLatin1String("1  "))) << list.out.toStdString();
    const Finished restored = zelvora({"config", "restore", "1"});
    EXPECT_EQ(restored.code, 0) << restored.err.toStdString();
    EXPECT_TRUE(restored.out.contains(QLatin1String("backup 1 is restored into the running instance")));
    EXPECT_EQ(exported(QStringLiteral("back.json"))["config"]["minRssi"], -100);
    list = zelvora({"config", "backups"});
    // One line per backup. Backup 1 now holds the imported configuration with -60, and the one
    // just restored, with -100, has moved to 2.
    EXPECT_EQ(list.out.count(QLatin1Char('\n')), 2) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QLatin1String("\n2  "))) << list.out.toStdString();

    // Exit code 2 stands for a command line that cannot be understood, 1 for a well-formed request
    // that fails. The range "1 to 2" depends on the two backups made above, so this table has to
    // stay after the restore.
    const struct {
        QStringList arguments;
        int code;
        const char *message;
    } wrong[] = {
        {{"config", "restore", "9"}, 1, "there is no backup 9 (1 to 2)"},
        {{"config", "restore", "first"}, 2, "restore takes the number of a backup"},
        {{"config", "import"}, 2, "config takes export FILE, import FILE, backups or restore N"},
        {{"config", "wipe", "x"}, 2, "config takes export FILE, import FILE, backups or restore N"},
        {{"config", "import", "none.json"}, 1, "none.json: no such file; nothing was changed"},
    };
    for (const auto &c : wrong) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Finished f = zelvora(c.arguments);
        EXPECT_EQ(f.code, c.code);
        EXPECT_TRUE(f.err.contains(QLatin1String(c.message))) << f.err.toStdString();
    }
}

TEST_F(ProfileProcessTest, WithoutAnInstanceTheStoredSettingsChangeAndADamagedFileFallsBack)
{
    nlohmann::json profile = exported(QStringLiteral("mine.json"));
    ASSERT_FALSE(profile.is_discarded());
    profile["config"]["minRssi"] = -55;
    profile["preferences"]["standbyOnSleep"] = true;
    write(QStringLiteral("changed.json"), profile);
    const Finished imported = zelvora({"config", "import", "changed.json"});
    EXPECT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains(QLatin1String("changed.json is imported into the stored settings")));
    nlohmann::json now = exported(QStringLiteral("now.json"));
    EXPECT_EQ(now["config"]["minRssi"], -55);
    EXPECT_EQ(now["preferences"]["standbyOnSleep"], true);

    // The configuration before the import is backup 1; restored, the imported one becomes the newest.
    const Finished restored = zelvora({"config", "restore", "1"});
    EXPECT_EQ(restored.code, 0) << restored.err.toStdString();
    EXPECT_TRUE(restored.out.contains(QLatin1String("backup 1 is restored into the stored settings")));
    EXPECT_EQ(exported(QStringLiteral("back.json"))["config"]["minRssi"], -100);
    ASSERT_EQ(zelvora({"config", "restore", "1"}).code, 0);
    EXPECT_EQ(exported(QStringLiteral("again.json"))["config"]["minRssi"], -55);

    // A run that finds the settings file damaged starts from the newest good backup, and says so.
    {
        // The inner scope closes the file, so the damage is on disk before the instance starts.
        // The section header lacks its closing bracket.
        QFile settings(settingsPath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[Genera\xed\x03\nKConfig=\"{}\"\n");
    }
    startInstance({"--headless", "--simulate", "--duration", "240"});
    waitForTheInterface();
    EXPECT_TRUE(m_log.contains(QLatin1String("settings: the settings file could not be read")))
        << m_log.toStdString();
    // This line is the proof of the restore, since a configuration with no changes has a minRssi
    // of -100 as well.
    EXPECT_TRUE(m_log.contains(QLatin1String("is restored from ") + m_dir.filePath("config/Zelvora/") +
                               QLatin1String("profile-backup-")))
        << m_log.toStdString();
    // The damaged file is kept under another name rather than thrown away.
    EXPECT_TRUE(QFile::exists(settingsPath() + QStringLiteral(".unreadable")));
    now = exported(QStringLiteral("after.json"));
    // The damaged file had held -55; -100 is what the second restore left as backup 1.
    EXPECT_EQ(now["config"]["minRssi"], -100);
    stopInstance();

    // Help (and so the manual page made from it) names the commands.
    const Finished help = zelvora({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    for (const char *line : {"zelvora config export FILE", "zelvora config import FILE", "zelvora config backups",
                             "zelvora config restore N"})
        EXPECT_TRUE(help.out.contains(QLatin1String(line))) << line;
}

} // namespace
