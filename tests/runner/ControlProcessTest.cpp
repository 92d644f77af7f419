// The control interface end to end: a `zelvora --headless --simulate` process on a session bus of the test's
// own, driven by gdbus and by `zelvora status` / `zelvora mode` / a second `zelvora --mode` as a user's
// scripts would.
#include "tests/fakes/InstanceEnvironment.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <functional>

#include <csignal>
#include <sys/types.h>

namespace
{

// code stays -1 when the program could not be started, with the reason in err, and is also -1
// after a crash.
struct Finished {
    int code = -1;
    QString out;
    QString err;
};

// The members of the interface org.zelvora.Zelvora1 in an introspection document: "property Name type",
// "method Name", "arg method.name type direction".
QSet<QString> members(const QString &xml)
{
    QSet<QString> out;
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString method;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("interface")) {
            // A D-Bus object usually serves standard interfaces as well, such as the one for
            // properties; comparing the name keeps their members out of the set.
            inside =
                reader.attributes().value(QLatin1String("name")) == QLatin1String("org.zelvora.Zelvora1");
        } else if (reader.isEndElement() && reader.name() == QLatin1String("interface")) {
            inside = false;
        } else if (inside && reader.isStartElement()) {
            const auto attribute = [&reader](const char *name) {
                return reader.attributes().value(QLatin1String(name)).toString();
            };
            if (reader.name() == QLatin1String("property")) {
                out.insert(QStringLiteral("property %1 %2 %3")
                               .arg(attribute("name"), attribute("type"), attribute("access")));
            } else if (reader.name() == QLatin1String("method") || reader.name() == QLatin1String("signal")) {
                // An arg element does not name its parent, so the name is kept for the arguments
                // that follow. This works because the reader delivers elements in document order.
                method = attribute("name");
                out.insert(reader.name().toString() + QLatin1Char(' ') + method);
            } else if (reader.name() == QLatin1String("arg")) {
                out.insert(QStringLiteral("arg %1.%2 %3 %4")
                               .arg(method, attribute("name"), attribute("type"), attribute("direction")));
            }
        }
    }
    // An error ends the loop just as the end of the document does. Without this check a truncated
    // document would pass for a short one.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}

class ControlProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The bus has to run before the environment is built, since its address goes into it. A
        // bus for each test keeps the name org.zelvora.Zelvora1 clear of an instance in the user's
        // own session.
        ASSERT_TRUE(m_bus.start()) << "dbus-daemon";
        m_env = instanceEnvironment(m_dir, m_bus.address());
    }

    void TearDown() override
    {
        if (m_run.state() != QProcess::NotRunning) {
            // The instance first gets ten seconds to end in an orderly way and is killed only
            // after that. Bus and directory are members and still exist here, so it does not lose
            // them while shutting down.
            m_run.terminate();
            if (!m_run.waitForFinished(10000)) {
                m_run.kill();
                m_run.waitForFinished(5000);
            }
        }
    }

    // The instance the commands talk to; its console (standard error) collects in m_log.
    void startInstance(const QStringList &arguments)
    {
        m_run.setProcessEnvironment(m_env);
        // The handler runs only while this process waits on m_run or processes events. m_log
        // therefore does not grow by itself: code that looks for a new line has to go through
        // waitFor or runProgram.
        QObject::connect(&m_run, &QProcess::readyReadStandardError,
                         [this] { m_log += QString::fromUtf8(m_run.readAllStandardError()); });
        m_run.start(QStringLiteral(ZELVORA_EXECUTABLE), arguments);
        ASSERT_TRUE(m_run.waitForStarted());
    }

    Finished runProgram(const QString &program, const QStringList &arguments,
                        const QProcessEnvironment &environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        Finished result;
        // A missing program, such as gdbus not being installed, ends here; the caller's check of
        // the code then prints the reason.
        if (!process.waitForStarted(10000)) {
            result.err = process.errorString();
            return result;
        }
        // The instance's console is read meanwhile, so it never blocks on a full pipe.
        QDeadlineTimer deadline(60000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            // Returns as soon as the program ends. Otherwise the slice limits how long the
            // instance's output stays unread.
            process.waitForFinished(100);
            QCoreApplication::processEvents();
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    Finished zelvora(const QStringList &arguments)
    {
        return runProgram(QStringLiteral(ZELVORA_EXECUTABLE), arguments, m_env);
    }

    Finished gdbus(const QStringList &arguments)
    {
        // --method comes last so that the first of the caller's arguments becomes its value and
        // the rest become the method's parameters.
        return runProgram(QStringLiteral("gdbus"),
                          QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                                      QStringLiteral("--dest"), QStringLiteral("org.zelvora.Zelvora1"),
                                      QStringLiteral("--object-path"),
                                      QStringLiteral("/org/zelvora/Zelvora1"), QStringLiteral("--method")} +
                              arguments,
                          m_env);
    }

    // `zelvora status --json`, parsed.
    QJsonObject status()
    {
        // Fails the test when the command fails, so it may be called only once the instance is
        // known to answer.
        const Finished f = zelvora({QStringLiteral("status"), QStringLiteral("--json")});
        EXPECT_EQ(f.code, 0) << f.err.toStdString();
        return QJsonDocument::fromJson(f.out.toUtf8()).object();
    }

    bool waitFor(const std::function<bool()> &predicate, int limitMs)
    {
        QDeadlineTimer deadline(limitMs);
        // The predicate is tested before the deadline, so a condition that already holds succeeds
        // at once. It may run a whole program, as status() does, and the limit is checked only
        // between two calls, so a wait can last longer than limitMs.
        while (!predicate()) {
            if (deadline.hasExpired())
                return false;
            // Pauses up to 200 ms instead of spinning, returns early when the instance writes
            // something, and lets the handler add it to m_log.
            m_run.waitForReadyRead(200);
            QCoreApplication::processEvents();
        }
        return true;
    }

    // The commands the instance has written to the unit so far, as its console logs them.
    QStringList commands() const
    {
        QStringList out;
        for (const QString &line : m_log.split(QLatin1Char('\n'))) {
            const int at = line.indexOf(QLatin1String("  info  cmd "));
            // 12 is the length of the marker searched for above, counting its blanks; the two have
            // to change together.
            if (at >= 0)
                out << line.mid(at + 12).trimmed();
        }
        return out;
    }

    // Asks for a mode one way or another; the unit's next command comes from it, and the unit then reports
    // the mode.
    void expectModeReachesTheUnit(const std::function<Finished()> &ask, int reported)
    {
        // Counted before asking, because runProgram reads the console while the command runs, so
        // the write may already be in m_log when ask() returns.
        const qsizetype before = commands().size();
        const Finished f = ask();
        ASSERT_EQ(f.code, 0) << f.err.toStdString();
        // One more command of whatever kind is enough here; that it was the right one shows in the
        // mode the unit reports next.
        EXPECT_TRUE(waitFor([&] { return commands().size() > before; }, 10000))
            << "nothing written to the unit";
        // The mode comes back from the unit and can lag behind the write. Each poll starts a new
        // zelvora process.
        EXPECT_TRUE(waitFor([&] { return status().value(QLatin1String("mode")).toInt() == reported; }, 20000))
            << m_log.right(2000).toStdString();
    }

    // Members are destroyed in reverse order, so the process object goes before the bus and the
    // directory that its process uses.
    QTemporaryDir m_dir;
    PrivateSessionBus m_bus;
    QProcessEnvironment m_env;
    QProcess m_run;
    QString m_log;
};

// The switches run through modes 3, 2, 4 and 1 in that order. Each must differ from the mode
// before it: asking for the running mode sends nothing, and expectModeReachesTheUnit would then
// wait in vain for a command.
TEST_F(ControlProcessTest, ScriptsDriveTheRunningHeadlessInstance)
{
    // The duration must outlast the whole test, since everything up to the last status() talks to
    // this one instance.
    startInstance({"--headless", "--simulate", "--connect", "ZelvoraSim-3", "--duration", "240"});
    // Until this line appears nobody owns the name on the bus, and a status command would fail for
    // want of an instance.
    ASSERT_TRUE(waitFor(
        [&] { return m_log.contains(QLatin1String("control: org.zelvora.Zelvora1 on the session bus")); },
        30000))
        << m_log.toStdString();
    // The unit is connected and has reported (its first commands asked for power and the algorithms).
    ASSERT_TRUE(waitFor([&] { return status().value(QLatin1String("mode")).toInt() > 0; }, 60000))
        << m_log.right(3000).toStdString();

    // The repository's introspection document is what the instance serves.
    const Finished introspection = runProgram(QStringLiteral("gdbus"),
                                              {"introspect", "--session", "--dest", "org.zelvora.Zelvora1",
                                               "--object-path", "/org/zelvora/Zelvora1", "--xml"},
                                              m_env);
    ASSERT_EQ(introspection.code, 0) << introspection.err.toStdString();
    QFile document(QStringLiteral(ZELVORA_SOURCE_DIR "/docs/org.zelvora.Zelvora1.xml"));
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    const QSet<QString> documented = members(QString::fromUtf8(document.readAll()));
    // Guards the comparison that follows: if the interface name matched nothing, both sets would
    // be empty and equal. A member added to the document has to be counted here too.
    EXPECT_EQ(documented.size(), 16 + 4 + 3 + 3 + 3);
    EXPECT_EQ(members(introspection.out), documented);

    // gdbus: the methods, a property, and an invalid argument's error.
    expectModeReachesTheUnit([&] { return gdbus({"org.zelvora.Zelvora1.SetMode", "expert"}); }, 3);
    const Finished mode = gdbus({"org.freedesktop.DBus.Properties.Get", "org.zelvora.Zelvora1", "ModeName"});
    // gdbus prints the reply as GVariant text, a tuple holding one variant, hence the parentheses,
    // the angle brackets and the trailing comma.
    EXPECT_EQ(mode.out.trimmed(), QStringLiteral("(<'专家模式'>,)"));
    const Finished turbo = gdbus({"org.zelvora.Zelvora1.SetMode", "turbo"});
    // A D-Bus error makes gdbus exit with a non-zero code and print the error's name and message
    // on standard error.
    EXPECT_NE(turbo.code, 0);
    EXPECT_TRUE(turbo.err.contains(QLatin1String("org.freedesktop.DBus.Error.InvalidArgs: SetMode takes doc, "
                                                 "entertainment, expert or auto, not \"turbo\"")))
        << turbo.err.toStdString();

    // zelvora status: the status line, and the JSON object.
    const Finished line = zelvora({QStringLiteral("status")});
    EXPECT_EQ(line.code, 0) << line.err.toStdString();
    EXPECT_TRUE(line.out.contains(QStringLiteral(" | 当前模式:专家模式 | 环境温度")))
        << line.out.toStdString();
    // Exactly one newline: a script that reads a single line gets the whole status.
    EXPECT_EQ(line.out.count(QLatin1Char('\n')), 1);
    const QJsonObject json = status();
    EXPECT_EQ(json.value(QLatin1String("unitName")).toString(), QStringLiteral("ZelvoraSim-3"));
    EXPECT_TRUE(json.value(QLatin1String("connected")).toBool());
    EXPECT_EQ(json.value(QLatin1String("mode")).toInt(), 3);
    // A JSON number of either kind counts as double here, while a missing key or null does not.
    // The checks thus require a reading without fixing its changing value.
    EXPECT_TRUE(json.value(QLatin1String("cpuTemperature")).isDouble());
    EXPECT_TRUE(json.value(QLatin1String("activeAlerts")).isArray());
    EXPECT_TRUE(json.value(QLatin1String("statusLine")).toString().contains(QStringLiteral("当前模式:")));
    for (const char *key :
         {"ambientTemperature", "waterTemperature", "leftPlateTemperature", "rightPlateTemperature",
          "plateTemperature", "pumpPower", "fanPower", "totalPower"}) {
        EXPECT_TRUE(json.value(QLatin1String(key)).isDouble()) << key;
    }

    // zelvora mode, and a second start with --mode (headless, and with a display), hand the mode over.
    expectModeReachesTheUnit(
        [&] {
            return zelvora({QStringLiteral("mode"), QStringLiteral("entertainment")});
        },
        2);
    // Declared outside the lambdas because the helper looks only at the exit code; the message on
    // standard error is checked after it returns.
    Finished second;
    expectModeReachesTheUnit(
        [&] {
            return second = zelvora({"--headless", "--simulate", "--mode", "auto"});
        },
        4);
    EXPECT_TRUE(second.err.contains(QLatin1String("already running; the mode was handed to it")))
        << second.err.toStdString();
    QProcessEnvironment display = m_env;
    // Qt's offscreen platform needs no screen, so the start without --headless can take the window
    // program's path here.
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    expectModeReachesTheUnit(
        [&] {
            return second = runProgram(QStringLiteral(ZELVORA_EXECUTABLE), {"--simulate", "--mode", "doc"},
                                       display);
        },
        1);
    EXPECT_TRUE(second.err.contains(QLatin1String("already running; the mode was handed to it")))
        << second.err.toStdString();

    // Wrong uses of the commands.
    struct Case {
        QStringList arguments;
        int code;
        const char *message;
    };
    // Code 1 is a request that SetMode refused, and its text matches the one gdbus received. Code
    // 2 is a command line rejected for its form, such as a missing or surplus word. The same word
    // turbo therefore gives 1 after mode and 2 after --mode.
    const Case cases[] = {
        {{"mode", "turbo"}, 1, "SetMode takes doc, entertainment, expert or auto, not \"turbo\""},
        {{"mode"}, 2, "mode takes one of doc, entertainment, expert or auto"},
        {{"mode", "doc", "auto"}, 2, "mode takes one of doc, entertainment, expert or auto"},
        {{"status", "--xml"}, 2, "status takes only --json"},
        {{"--headless", "--simulate", "--mode", "turbo"},
         2,
         "--mode takes doc, entertainment, expert or auto"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Finished f = zelvora(c.arguments);
        EXPECT_EQ(f.code, c.code);
        EXPECT_TRUE(f.err.contains(QString::fromUtf8(c.message))) << f.err.toStdString();
    }

    // A second instance without --mode runs, but leaves the name to the first.
    const Finished other = zelvora({"--headless", "--simulate", "--duration", "3"});
    EXPECT_EQ(other.code, 0);
    EXPECT_TRUE(other.err.contains(QLatin1String("control: another instance owns org.zelvora.Zelvora1")))
        << other.err.toStdString();
    // Only the first instance was told to connect to ZelvoraSim-3, so this unit name shows who
    // still answers.
    EXPECT_EQ(status().value(QLatin1String("unitName")).toString(), QStringLiteral("ZelvoraSim-3"));
}

// A new user's profile: nothing stored, so the mode differences are the first run's 0/3/7. Every mode switch
// either reaches the unit or fails with its reason; what comes back is printed safely and a frozen instance
// does not hold the command line up.
TEST_F(ControlProcessTest, OnANewProfileModesSwitchOrFailWithTheirReason)
{
    // SetUp has already prepared the environment, so both directories are emptied here, before an
    // instance starts and could read them.
    QDir(m_dir.filePath(QStringLiteral("config"))).removeRecursively();
    QDir(m_dir.filePath(QStringLiteral("data"))).removeRecursively();

    // No unit: the command fails and says why.
    startInstance({"--headless", "--simulate", "--duration", "60"});
    ASSERT_TRUE(waitFor(
        [&] {
            // Calls the command directly instead of through status(), which would fail the test on
            // the tries made before the instance answers. Without a unit there is no mode to wait
            // for, so a numeric cpuTemperature is the sign that readings have arrived.
            const Finished f = zelvora({QStringLiteral("status"), QStringLiteral("--json")});
            return f.code == 0 && QJsonDocument::fromJson(f.out.toUtf8()).object().value(QLatin1String("cpuTemperature")).isDouble();
        },
        30000))
        << m_log.toStdString();
    const Finished noUnit = zelvora({QStringLiteral("mode"), QStringLiteral("expert")});
    EXPECT_EQ(noUnit.code, 1);
    EXPECT_TRUE(noUnit.err.contains(QLatin1String("zelvora: no unit is connected; expert mode not sent")))
        << noUnit.err.toStdString();
    // The first instance has to be gone before the next one starts, or the new one would find the
    // name taken.
    m_run.terminate();
    ASSERT_TRUE(m_run.waitForFinished(10000));
    // A control line left over from the first instance could satisfy the next wait at once, before
    // the new instance owns the name.
    m_log.clear();

    startInstance({"--headless", "--simulate", "--connect", "ZelvoraSim-3", "--duration", "240"});
    ASSERT_TRUE(waitFor(
        [&] { return m_log.contains(QLatin1String("control: org.zelvora.Zelvora1 on the session bus")); },
        30000))
        << m_log.toStdString();
    ASSERT_TRUE(waitFor([&] { return status().value(QLatin1String("mode")).toInt() > 0; }, 60000))
        << m_log.right(3000).toStdString();
    // Kept outside the lambda so that the command's own output can be compared after the switch.
    Finished expert;
    expectModeReachesTheUnit([&] { return expert = zelvora({QStringLiteral("mode"), QStringLiteral("expert")}); }, 3);
    EXPECT_EQ(expert.out, QStringLiteral("expert mode sent to the unit\n"));
    EXPECT_TRUE(commands().contains(QStringLiteral("83000201070200" "2a000002640000040030")))
        << "the expert mode's difference 7 from the first run's defaults";
    // The helper has already waited until the unit reported mode 3, so this repeat meets a running
    // expert mode. It counts as success although nothing is sent.
    const Finished again = zelvora({QStringLiteral("mode"), QStringLiteral("expert")});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, QStringLiteral("expert mode already running; nothing sent\n"));

    // Terminal escapes and long arguments come back escaped and cut short.
    const Finished escape = zelvora({QStringLiteral("mode"), QStringLiteral("\x1b[2J\x1b[31mred")});
    EXPECT_EQ(escape.code, 1);
    EXPECT_FALSE(escape.err.contains(QLatin1Char('\x1b'))) << "no raw escape reaches the terminal";
    EXPECT_TRUE(escape.err.contains(QLatin1String("not \"\\x1b[2J\\x1b[31mred\""))) << escape.err.toStdString();
    // The full echo would flood the terminal. The message stays under 300 characters and gives the
    // true length instead.
    const Finished longWord = zelvora({QStringLiteral("mode"), QString(100000, QLatin1Char('x'))});
    EXPECT_EQ(longWord.code, 1);
    EXPECT_LT(longWord.err.size(), 300) << "the echo is cut short";
    EXPECT_TRUE(longWord.err.contains(QLatin1String("(100000 characters)"))) << longWord.err.left(300).toStdString();

    // A frozen instance: the name is owned, nothing answers. Our own message, within a few seconds.
    ASSERT_EQ(::kill(static_cast<pid_t>(m_run.processId()), SIGSTOP), 0);
    for (const QStringList &arguments : {QStringList{QStringLiteral("status")}, QStringList{QStringLiteral("mode"), QStringLiteral("doc")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QElapsedTimer took;
        took.start();
        const Finished frozen = zelvora(arguments);
        EXPECT_EQ(frozen.code, 1);
        // Leaves room for starting the program on top of the 5 s named in the message, but not for
        // the usual D-Bus timeout of 25 s.
        EXPECT_LT(took.elapsed(), 10000);
        EXPECT_TRUE(frozen.err.contains(QLatin1String("the running zelvora instance did not answer within 5 s")))
            << frozen.err.toStdString();
    }
    ::kill(static_cast<pid_t>(m_run.processId()), SIGCONT);
}

TEST_F(ControlProcessTest, WithoutARunningInstanceTheCommandsSaySoAndFail)
{
    QProcessEnvironment display = m_env;
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    struct Case {
        QStringList arguments;
        bool withDisplay; // the window program must still hand the command on
    };
    // Both commands run with and without a display, because the executable takes different paths
    // there and the outcome must be the same.
    const Case commands[] = {{{"status"}, false},
                             {{"status", "--json"}, false},
                             {{"mode", "expert"}, false},
                             {{"status"}, true},
                             {{"mode", "expert"}, true}};
    for (const Case &c : commands) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString() +
                     (c.withDisplay ? " with a display" : ""));
        const Finished f =
            runProgram(QStringLiteral(ZELVORA_EXECUTABLE), c.arguments, c.withDisplay ? display : m_env);
        EXPECT_EQ(f.code, 1);
        // The message goes to standard error only, so a script that captures the output does not
        // take it for a status.
        EXPECT_TRUE(f.out.isEmpty());
        EXPECT_TRUE(f.err.contains(QLatin1String("zelvora: no running zelvora instance on this session bus")))
            << f.err.toStdString();
    }
    // Help names the commands; the window program answers it itself (with a display to open).
    const Finished help = runProgram(QStringLiteral(ZELVORA_EXECUTABLE), {QStringLiteral("--help")}, display);
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains(QLatin1String("zelvora status [--json]")));
    EXPECT_TRUE(help.out.contains(QLatin1String("zelvora mode MODE")));
}

} // namespace
