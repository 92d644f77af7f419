// The application with its window, end to end: plug-in, simulated radio with the emulated units, status menu
// in the tray, start-up and the home page, on a manual clock, so a minute of the run takes a moment.
#include "runner/window/WindowRun.h"

#include "runner/window/MainWindow.h"
#include "runner/window/TrayMenu.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/KeychainCredentialStore.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "app/ui/HomePage.h"
#include "app/ui/MyApp.h"
#include "app/ui/components/BottomBar.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/PopRoute.h"
#include "plugin/host/SystemLog.h"
#include "sim/CoolingUnit.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedWorld.h"
#include "tests/fakes/ManualRunLoop.h"
#include "tests/fakes/ManualTickTimer.h"
#include "tests/fakes/FakeNotificationServer.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace
{

class WindowRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        PopRoute::setTransitionMs(0);
        LogUtil::setSink([this](const std::string &line) {
            const std::string marker = "  info  cmd ";
            if (auto at = line.find(marker); at != std::string::npos) {
                commands.push_back(line.substr(at + marker.size()));
            }
        });
        SystemLog::setSink([](const std::string &) {});
    }

    void TearDown() override
    {
        run.reset();
        LogUtil::setSink({});
        SystemLog::setSink({});
        PopRoute::setTransitionMs(PopRoute::kTransitionMs);
        FreshProcess::newRun();
    }

    void start(RunOptions options)
    {
        options.simulate = true;
        HeadlessEnvironment env;
        env.simClock = &clock;
        env.clock = [this] { return kEpoch + clock.nowMs(); };
        env.makeTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            timer = t.get();
            return t;
        };
        env.bleClock = [this] { return static_cast<double>(kEpoch + clock.nowMs()) / 1000.0; };
        env.notificationBus = notificationBus;
        run = std::make_unique<WindowRun>(options, env, [] { return std::make_unique<ManualTickTimer>(); });
        run->start([this] { startupFailed = true; });
        // The start-up reads the credential store, which answers over D-Bus: wait for it, not for a count.
        QDeadlineTimer limit(20000);
        while (!timer && !startupFailed && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    static void drain() { ManualRunLoop::drain(); }
    void runFor(std::int64_t ms) { loop.runFor(ms); }
    template <class Pred> bool runUntil(Pred pred, std::int64_t limitMs)
    {
        return loop.runUntil(pred, limitMs);
    }

    static bool connected() { return !Global::instance().blueConnectName.empty(); }

    static constexpr std::int64_t kEpoch = 1'800'000'000'000;

    FreshProcess m_process;
    ManualSimClock clock;
    ManualTickTimer *timer = nullptr;
    ManualRunLoop loop{clock, [this] { return run->world(); }, timer};
    std::unique_ptr<WindowRun> run;
    std::vector<std::string> commands;
    bool startupFailed = false;
    // Where the desktop notifications go (the session bus when empty).
    std::optional<QDBusConnection> notificationBus;
};

TEST_F(WindowRunTest, RememberedUnitShowsInTheStripAndStandbyKeepsItDisconnected)
{
    // A unit remembered by an earlier run, and a signed-in account (with its token, in a credential-store
    // service of this test's own: the default one is shared by every test running beside it) so the standby
    // button shows.
    const QString service =
        QStringLiteral("zelvora-window-run-test-%1").arg(QCoreApplication::applicationPid());
    StorageManager::instance().init();
    StorageManager::instance().setCredentialStore(std::make_unique<KeychainCredentialStore>(service));
    Config config;
    config.blueAutoConnect = true;
    config.blueAutoConnectName = "ZelvoraSim-3";
    StorageManager::instance().setString("KConfig", config.toJsonText());
    User user;
    user.id = 1;
    user.userName = "lin";
    user.token = "window-run-token";
    bool saved = false;
    UserStore::save(user, [&saved](bool) { saved = true; });
    QDeadlineTimer saveLimit(10000);
    while (!saved && !saveLimit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(saved);
    StorageManager::resetForTests();
    StorageManager::instance().setCredentialStore(std::make_unique<KeychainCredentialStore>(service));

    start(RunOptions{});
    ASSERT_FALSE(startupFailed);
    ASSERT_NE(timer, nullptr);
    MainWindow *window = run->window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(840, 720));
    EXPECT_EQ(run->tray()->actionByTag(TrayMenu::kWindowTag)->text(), QStringLiteral("最小化运行"));
    BottomBar *strip = run->app()->homePage()->bottomBar();
    EXPECT_EQ(strip->cellText(2), QStringLiteral("环境温度 0"));
    EXPECT_EQ(strip->modeText(), QStringLiteral("设备未连接"));

    ASSERT_TRUE(runUntil(connected, 20000));
    ASSERT_TRUE(runUntil(
        [] { return Global::instance().fan.envTemp != 0 && Global::instance().fan.hotTemp != 0; }, 10000));
    runFor(1500); // one more tick posts the redraw
    const Fan &fan = Global::instance().fan;
    const auto expected = BottomBar::cellTexts(fan);
    for (int i = 0; i < BottomBar::kCells; ++i) {
        EXPECT_EQ(strip->cellText(i), expected[static_cast<std::size_t>(i)]) << "cell " << i;
    }
    EXPECT_NE(strip->cellText(2), QStringLiteral("环境温度 0"));
    EXPECT_NE(strip->modeText(), QStringLiteral("设备未连接"));
    // The tray shows the same unit.
    EXPECT_EQ(run->tray()->actionByTag(1001)->text(),
              QStringLiteral("环境温度%1° 水温%2°").arg(fan.envTemp).arg(fan.hotTemp));

    // The account comes from the credential store in its own time.
    QDeadlineTimer signInLimit(10000);
    while (!Global::instance().user && !signInLimit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(Global::instance().user) << "the stored account was not signed in";
    drain();

    // "待机": the unit is put in standby, disconnected, and stays so however long the run goes on.
    auto *standby = window->findChild<QPushButton *>(QStringLiteral("standbyButton"));
    ASSERT_NE(standby, nullptr);
    ASSERT_TRUE(standby->isVisible());
    commands.clear();
    standby->click();
    drain();
    EXPECT_EQ(standby->text(), QStringLiteral("启动"));
    ASSERT_TRUE(runUntil([] { return !connected(); }, 5000));
    EXPECT_NE(std::find(commands.begin(), commands.end(), "60000188"), commands.end());
    EXPECT_EQ(run->world()->unit("ZelvoraSim-3")->reportedMode(), 8) << "the unit itself is in standby";
    runFor(30000);
    EXPECT_FALSE(connected());
    EXPECT_EQ(run->tray()->actionByTag(1000)->text(), QStringLiteral("当前模式:设备未连接"));

    // "启动" lets the supervisor connect it again.
    standby->click();
    ASSERT_TRUE(runUntil(connected, 20000));
    EXPECT_EQ(standby->text(), QStringLiteral("待机"));
}

TEST_F(WindowRunTest, MinimizedStartKeepsTheWindowHiddenUntilTheTrayShowsIt)
{
    RunOptions options;
    options.minimized = true;
    start(options);
    ASSERT_NE(timer, nullptr);
    MainWindow *window = run->window();
    EXPECT_FALSE(window->isVisible());
    QAction *item = run->tray()->actionByTag(TrayMenu::kWindowTag);
    EXPECT_EQ(item->text(), QStringLiteral("显示主窗口"));
    item->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(item->text(), QStringLiteral("最小化运行"));
    // Closing hides it again; the application keeps running.
    window->close();
    drain();
    EXPECT_EQ(window->isVisible(), !QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

// A settings folder that cannot be written does not stop the run; the window says so once, however many
// saves fail after it.
TEST_F(WindowRunTest, SettingsThatCannotBeSavedAreToldOnceInADialog)
{
    QFile blocker(m_process.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_process.setEnv("XDG_CONFIG_HOME", m_process.filePath(QStringLiteral("blocker/config")).toUtf8());
    DialogTestSeam::reset();
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    start(options);
    ASSERT_FALSE(startupFailed);
    ASSERT_NE(timer, nullptr);
    Global::instance().config.langCode = "en";
    EXPECT_FALSE(Global::instance().saveConfig());
    ASSERT_TRUE(runUntil(connected, 60000));

    ASSERT_EQ(DialogTestSeam::shown().size(), 1u);
    const auto &shown = DialogTestSeam::shown().front();
    EXPECT_EQ(shown.kind, QStringLiteral("alter"));
    EXPECT_EQ(shown.message, QStringLiteral("设置或历史记录无法保存，本次运行的更改不会保留"));
    DialogTestSeam::reset();
}

// An alert of the emulated unit's fault reaches the desktop as a notification and the tray's tool tip while
// it lasts; the unit's return replaces the bubble.
TEST_F(WindowRunTest, ALostUnitIsToldOnTheDesktopAndInTheTrayUntilItIsBack)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    FakeNotificationServer server;
    ASSERT_TRUE(server.start(bus.address()));
    notificationBus =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("window-run-notifications"));
    ASSERT_TRUE(notificationBus->isConnected());
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    options.sim.weakRssi = -110;
    start(options);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(runUntil(connected, 30000));
    runFor(3000);
    EXPECT_TRUE(server.calls().empty()) << "nothing is told on the way up";

    const QString lost = QStringLiteral("冷却单元断开已超过30秒");
    run->world()->setFault(SimFault::WeakSignal, true, "ZelvoraSim-3");
    ASSERT_TRUE(runUntil([&] { return !server.calls().empty(); }, 60000));
    EXPECT_EQ(server.calls()[0].summary, lost);
    EXPECT_EQ(server.calls()[0].appName, QStringLiteral("Zelvora"));
    runFor(1500);
    EXPECT_TRUE(run->tray()->toolTip().contains(lost)) << run->tray()->toolTip().toStdString();
    const uint bubble = server.calls()[0].id;

    run->world()->setFault(SimFault::WeakSignal, false, "ZelvoraSim-3");
    ASSERT_TRUE(runUntil([&] { return server.calls().size() >= 2; }, 90000));
    EXPECT_EQ(server.calls()[1].summary, QStringLiteral("冷却单元已重新连接"));
    EXPECT_EQ(server.calls()[1].replacesId, bubble);
    runFor(1500);
    EXPECT_FALSE(run->tray()->toolTip().contains(lost));
    runFor(120000);
    EXPECT_EQ(server.calls().size(), 2u);
}

} // namespace
