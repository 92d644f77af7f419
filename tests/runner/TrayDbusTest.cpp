// The tray through the real StatusNotifierItem/DBusMenu protocol: a zelvora process on a private X server
// (Xvfb) and a private session bus, where this test plays the desktop's StatusNotifierWatcher. The test reads
// the menu the way a panel does, sees the status lines follow the emulated unit, and picks "专家模式".
#include "tests/fakes/trayhost/StatusNotifierHost.h"
#include "tests/fakes/StoredModeDifferences.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

namespace
{

struct MenuItem {
    int id = 0;
    QString label;
    QString type;
    QList<MenuItem> children;
};

MenuItem readItem(const QDBusArgument &arg)
{
    MenuItem item;
    arg.beginStructure();
    arg >> item.id;
    QVariantMap properties;
    arg >> properties;
    item.label = properties.value(QStringLiteral("label")).toString();
    item.type = properties.value(QStringLiteral("type")).toString();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        item.children.append(readItem(child.variant().value<QDBusArgument>()));
    }
    arg.endArray();
    arg.endStructure();
    return item;
}

bool waitFor(const std::function<bool()> &done, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// One picture of a StatusNotifierItem: width, height and ARGB32 bytes in network order.
struct DbusImage {
    int width = 0;
    int height = 0;
    QByteArray data;
};

// Reads an array of pictures (the item's IconPixmap, a tool tip's icon) from where the argument stands.
QList<DbusImage> readImages(const QDBusArgument &argument)
{
    QList<DbusImage> images;
    argument.beginArray();
    while (!argument.atEnd()) {
        DbusImage image;
        argument.beginStructure();
        argument >> image.width >> image.height >> image.data;
        argument.endStructure();
        images << image;
    }
    argument.endArray();
    return images;
}

class TrayDbusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        ASSERT_TRUE(m_dir.isValid());

        // A session bus of our own, so the watcher's well-known name is ours alone.
        m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_bus.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return m_bus.canReadLine(); }, 10000));
        m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_busAddress, QStringLiteral("tray-test")));
        ASSERT_TRUE(m_connection->isConnected());
        // The watcher is up before the application starts: Qt looks for it once, when the tray is made.
        m_watcher = std::make_unique<StatusNotifierHost>(*m_connection, false);
        ASSERT_TRUE(m_watcher->start());

        // An X server of our own; it tells the display number it took.
        m_x.start(QStringLiteral("Xvfb"),
                  {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        ASSERT_TRUE(m_x.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return m_x.canReadLine(); }, 15000));
        m_display = QStringLiteral(":") + QString::fromUtf8(m_x.readLine().trimmed());
    }

    void TearDown() override
    {
        stop(m_app);
        stop(m_x);
        m_watcher.reset();
        m_connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-test"));
        stop(m_bus);
    }

    static void stop(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    void startApplication(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        storeModeDifferencesFor(env);
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(QStringLiteral(ZELVORA_EXECUTABLE), arguments);
        ASSERT_TRUE(m_app.waitForStarted());
    }

    // A property of the registered item, read with a plain Properties.Get call.
    QVariant itemProperty(const QString &name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            m_watcher->registrations().first().second, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = m_connection->call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The menu as a panel reads it: GetLayout of the whole tree.
    std::optional<MenuItem> readMenu()
    {
        const QString item = m_watcher->registrations().first().second;
        const QVariant menuPath = itemProperty(QStringLiteral("Menu"));
        if (!menuPath.isValid()) {
            return std::nullopt;
        }
        const QString path = menuPath.value<QDBusObjectPath>().path();
        QDBusMessage call = QDBusMessage::createMethodCall(
            item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = m_connection->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            return std::nullopt;
        }
        m_menuPath = path;
        return readItem(reply.arguments().at(1).value<QDBusArgument>());
    }

    QStringList labels()
    {
        QStringList out;
        if (auto menu = readMenu()) {
            for (const MenuItem &child : menu->children) {
                out << (child.type == QLatin1String("separator") ? QStringLiteral("-") : child.label);
            }
        }
        return out;
    }

    QProcess m_bus;
    QProcess m_x;
    QProcess m_app;
    QString m_busAddress;
    QString m_display;
    QString m_menuPath;
    QTemporaryDir m_dir;
    std::unique_ptr<StatusNotifierHost> m_watcher;
    std::unique_ptr<QDBusConnection> m_connection;
};

TEST_F(TrayDbusTest, PanelReadsTheLiveMenuAndItsExpertItemReachesTheApplication)
{
    startApplication({"--simulate", "--connect", "ZelvoraSim-3", "--mode", "doc"});
    ASSERT_TRUE(waitFor([&] { return !m_watcher->registrations().isEmpty(); }, 30000))
        << "no StatusNotifierItem registered; output:\n"
        << m_app.readAll().toStdString();

    // The launch menu: six lines, the modes, the window item, the history, quit.
    QStringList menu;
    ASSERT_TRUE(waitFor([&] { return (menu = labels()).size() == 15; }, 10000))
        << menu.join('|').toStdString();
    EXPECT_EQ(menu.mid(6), (QStringList{"-", "文档模式", "娱乐模式", "专家模式", "自动模式", "-",
                                        "最小化运行", "历史曲线", "退出"}));

    // The lines follow the emulated unit once it reports.
    const auto unitReported = [&] {
        menu = labels();
        return menu.size() == 15 && menu[1].startsWith(QStringLiteral("环境温度")) &&
               menu[1] != QStringLiteral("环境温度- 水温") && menu[1] != QStringLiteral("环境温度0° 水温0°");
    };
    ASSERT_TRUE(waitFor(unitReported, 60000)) << menu.join('|').toStdString();
    EXPECT_TRUE(menu[0].startsWith(QStringLiteral("当前模式:")));
    // The run asked for the document mode: the expert mode below cannot be a leftover.
    ASSERT_TRUE(
        waitFor([&] { return (menu = labels()).value(0) == QStringLiteral("当前模式:文档模式"); }, 30000))
        << menu.join('|').toStdString();
    EXPECT_TRUE(menu[5].startsWith(QStringLiteral("总功耗")) && menu[5].endsWith(QStringLiteral("度")));

    // The item is active and its tool tip carries the CPU temperature and the lines.
    EXPECT_EQ(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    const QDBusArgument tip = itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString tipIcon;
    QString tipTitle;
    QString tipText;
    tip.beginStructure();
    tip >> tipIcon;
    readImages(tip);
    tip >> tipTitle >> tipText;
    tip.endStructure();
    const std::string shownTip = (tipTitle + QLatin1Char('|') + tipText).toStdString();
    EXPECT_TRUE((tipTitle + tipText).contains(QStringLiteral("总功耗"))) << shownTip;
    EXPECT_TRUE((tipTitle + tipText).contains(QStringLiteral("°"))) << shownTip;

    // The icon reaches the panel as pixmaps, the temperature drawn in at each listed size.
    QList<int> widths;
    for (const DbusImage &image :
         readImages(itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>())) {
        EXPECT_EQ(image.data.size(), image.width * image.height * 4) << image.width << "x" << image.height;
        EXPECT_GT(image.data.count('\0'), 0) << "transparent corners";
        EXPECT_LT(image.data.count('\0'), image.data.size()) << "something drawn at " << image.width;
        widths << image.width;
    }
    EXPECT_TRUE(widths.contains(16) && widths.contains(22) && widths.contains(24)) << widths.size();

    // Choosing "专家模式" as a panel does: the application sends the mode to the unit, which reports it.
    const auto root = readMenu();
    ASSERT_TRUE(root);
    int expertId = -1;
    for (const MenuItem &child : root->children) {
        if (child.label == QStringLiteral("专家模式")) {
            expertId = child.id;
        }
    }
    ASSERT_GE(expertId, 0);
    QDBusMessage click =
        QDBusMessage::createMethodCall(m_watcher->registrations().first().second, m_menuPath,
                                       QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    click << expertId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    const QDBusMessage clicked = m_connection->call(click, QDBus::Block, 5000);
    EXPECT_NE(clicked.type(), QDBusMessage::ErrorMessage) << clicked.errorMessage().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return (menu = labels()).value(0) == QStringLiteral("当前模式:专家模式"); }, 30000))
        << menu.join('|').toStdString() << "\n"
        << m_app.readAll().right(3000).toStdString();

    // SIGTERM ends it cleanly.
    m_app.terminate();
    ASSERT_TRUE(m_app.waitForFinished(15000));
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
}

} // namespace
