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
#include "app/ui/TabHost.h"
#include "app/i18n/MyLocalizations.h"
#include "plugin/host/SystemLog.h"
#include "sim/CoolingUnit.h"
#include "tests/fakes/FreshProcess.h"
#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedWorld.h"
#include "tests/fakes/ManualRunLoop.h"
#include "tests/fakes/ManualTickTimer.h"
#include "tests/fakes/FakeNotificationServer.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <QAbstractButton>
#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QCategoryAxis>
#include <QApplication>
#include <QMenu>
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
        RunEnvironment env;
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
    EXPECT_EQ(strip->cellText(2), QStringLiteral("环境温度 —")) << "nothing reported yet";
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
    EXPECT_NE(strip->cellText(2), QStringLiteral("环境温度 —"));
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

// The tray's 专家模式 on a new profile: without a unit nothing is sent and the reason is told once, however
// often the item is chosen; with the unit it sends the expert mode with the first run's difference 7.
TEST_F(WindowRunTest, TheTraysModeItemsSwitchOnANewProfileOrSayOnceWhyNot)
{
    DialogTestSeam::reset();
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    start(options);
    ASSERT_FALSE(startupFailed);
    ASSERT_NE(timer, nullptr);
    QAction *expert = nullptr;
    for (QAction *action : run->tray()->menu()->actions()) {
        if (action->text() == QStringLiteral("专家模式")) {
            expert = action;
        }
    }
    ASSERT_NE(expert, nullptr);

    runFor(1500); // within the hold-off: no unit yet
    ASSERT_FALSE(connected());
    for (int i = 0; i < 3; ++i) {
        expert->trigger();
        drain();
    }
    EXPECT_TRUE(commands.empty());
    ASSERT_EQ(DialogTestSeam::shown().size(), 1u) << "told once";
    EXPECT_EQ(DialogTestSeam::shown().front().message, QStringLiteral("未连接设备，模式未切换"));

    ASSERT_TRUE(runUntil([] { return connected() && Global::instance().fan.version == 3; }, 60000));
    runFor(3000);
    commands.clear();
    expert->trigger();
    drain();
    EXPECT_EQ(commands, std::vector<std::string>{"830002010702002a000002640000040030"});
    EXPECT_EQ(DialogTestSeam::shown().size(), 1u) << "nothing more to tell";
    ASSERT_TRUE(runUntil([] { return Global::instance().fan.mode == 3; }, 10000));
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

// Every text a person or a screen reader meets in the windows shown now: labels, buttons, fields, drop-downs,
// tabs, tool tips, accessible names and descriptions, window titles, and the charts' titles, axes and legends.
std::vector<std::pair<QString, QString>> shownTexts()
{
    std::vector<std::pair<QString, QString>> out; // (where, text)
    const auto add = [&out](const QObject *from, const QString &text) {
        if (!text.isEmpty())
            out.emplace_back(QString::fromLatin1(from->metaObject()->className()) + QLatin1Char('#') +
                                 from->objectName(),
                             text);
    };
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        add(top, top->windowTitle());
        QList<QWidget *> widgets = top->findChildren<QWidget *>();
        widgets.prepend(top);
        for (const QWidget *w : widgets) {
            if (!w->isVisible())
                continue;
            add(w, w->toolTip());
            add(w, w->accessibleName());
            add(w, w->accessibleDescription());
            if (const auto *label = qobject_cast<const QLabel *>(w))
                add(w, label->text());
            else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
                add(w, button->text());
            else if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
                add(w, edit->text());
                add(w, edit->placeholderText());
            } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
                for (int i = 0; i < combo->count(); ++i)
                    add(w, combo->itemText(i));
            } else if (const auto *tabs = qobject_cast<const QTabBar *>(w)) {
                for (int i = 0; i < tabs->count(); ++i)
                    add(w, tabs->tabText(i));
            } else if (const auto *view = qobject_cast<const QChartView *>(w)) {
                const QChart *chart = view->chart();
                add(w, chart->title());
                for (const QAbstractAxis *axis : chart->axes()) {
                    add(w, axis->titleText());
                    if (auto *categories = qobject_cast<QCategoryAxis *>(const_cast<QAbstractAxis *>(axis)))
                        for (const QString &label : categories->categoriesLabels())
                            add(w, label);
                }
                for (const QAbstractSeries *series : chart->series())
                    add(w, series->name());
            }
        }
    }
    return out;
}

bool isChinese(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Chinese shown anywhere, but the language list's own "中文".
std::vector<std::string> chineseShown(const char *screen)
{
    std::vector<std::string> found;
    for (const auto &[where, text] : shownTexts()) {
        if (where == QStringLiteral("QRadioButton#language.choice0") && text == QStringLiteral("中文"))
            continue;
        if (isChinese(text))
            found.push_back(std::string(screen) + ": " + where.toStdString() + " \"" + text.toStdString() + "\"");
    }
    return found;
}

template <class W> W *shown(const char *name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (W *w : top->findChildren<W *>(QString::fromLatin1(name))) {
            if (w->isVisible())
                return w;
        }
    }
    return nullptr;
}

// Every screen, pushed panel and dialog in English, signed out and signed in, with the emulated unit: no
// Chinese anywhere but the language list's own "中文".
TEST_F(WindowRunTest, InEnglishEveryScreenPanelAndDialogIsFreeOfChinese)
{
    DialogTestSeam::reset();
    RunOptions options;
    options.connectName = "ZelvoraSim-3";
    start(options);
    ASSERT_FALSE(startupFailed);
    ASSERT_NE(timer, nullptr);
    Global::instance().config.langCode = "en";
    eventBus().fire(LangChangeEvent{});
    ASSERT_TRUE(runUntil(connected, 60000));
    ASSERT_TRUE(runUntil([] { return Global::instance().fan.reported.powers; }, 20000));
    runFor(3000);
    MainWindow *window = run->window();
    TabHost *tabs = run->app()->homePage()->tabs();
    std::vector<std::string> chinese;
    const auto look = [&chinese](const char *screen) {
        drain();
        const auto found = chineseShown(screen);
        chinese.insert(chinese.end(), found.begin(), found.end());
    };
    const auto escape = [] {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Escape);
        drain();
    };
    const auto click = [](QWidget *w) {
        ASSERT_NE(w, nullptr);
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->click();
        else
            QTest::mouseClick(w, Qt::LeftButton);
        drain();
    };
    const auto closeDialog = [window](const char *button) {
        auto *dialogButton = shown<QAbstractButton>(button);
        ASSERT_NE(dialogButton, nullptr) << button;
        dialogButton->click();
        drain();
        // The offscreen platform gives the window its activation back only when told.
        QApplication::setActiveWindow(window);
        drain();
    };
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    for (const bool signedIn : {false, true}) {
        if (signedIn) {
            User user;
            user.id = 1;
            user.userName = "lin";
            user.control = 1;
            Global::instance().user = user;
            eventBus().fire(LoginOrLogoutEvent{});
            run->app()->homePage()->refresh();
        }
        for (int tab = 0; tab < 4; ++tab) {
            tabs->setCurrentIndex(tab);
            look(signedIn ? "signed in, a tab" : "a tab");
        }

        // Manual control: the advanced version (asks to sign in first when nobody is).
        tabs->setCurrentIndex(1);
        drain();
        click(shown<QWidget>("versionButton"));
        look("manual control, its other version or the dialog");
        if (!signedIn)
            closeDialog("alterSignIn.cancel"); // the notice that offers to sign in

        // Automatic control, its advanced version and the pump and fan panel.
        tabs->setCurrentIndex(2);
        drain();
        click(shown<QWidget>("versionButton"));
        look("automatic control, its other version or the dialog");
        if (!signedIn) {
            closeDialog("alterSignIn.cancel");
        } else if (QWidget *link = shown<QWidget>("powerSettingsLink")) {
            click(link);
            look("pump and fan panel");
            escape();
            EXPECT_EQ(shown<QWidget>("WaterFanControl"), nullptr) << "Escape closes the pump and fan panel";
        }

        // Advanced settings: language and font expanded, both panels, the factory reset question.
        tabs->setCurrentIndex(3);
        drain();
        click(shown<QWidget>("language"));
        click(shown<QWidget>("font"));
        look("advanced settings expanded");
        click(shown<QWidget>("syncConfig"));
        look("sync panel");
        escape();
        click(shown<QWidget>("systemInfo"));
        look("system information panel");
        escape();
        click(shown<QWidget>("factoryReset"));
        look("factory reset question");
        closeDialog("alterConfirm.cancel");

        // The history panel.
        run->app()->homePage()->openHistory();
        look("history panel");
        escape();
    }

    // Signed out again: the sign-in, registration and password panels.
    Global::instance().user.reset();
    eventBus().fire(LoginOrLogoutEvent{});
    run->app()->homePage()->refresh();
    drain();
    click(shown<QWidget>("loginButton"));
    look("sign-in panel");
    click(shown<QWidget>("login.link"));
    look("registration panel");
    escape();
    click(shown<QWidget>("loginButton"));
    click(shown<QWidget>("login.forgot"));
    look("password panel");
    escape();
    EXPECT_FALSE(PopRoute::anyOpen(window->content())) << "Escape closed every panel";
    for (const std::string &line : chinese)
        ADD_FAILURE() << line;
}

} // namespace
