// The main window on a screen too small for it (a 1600 x 1000 screen at twice the scale: 800 x 500 points):
// it takes the room there is and its content scrolls, following the keyboard, so every control of the home
// page stays reachable. Runs on an offscreen screen of that many points (screens/small-2x.json); the AT-SPI
// walk (window_atspi_test.py) runs the real thing, QT_SCALE_FACTOR=2 on a 1600 x 1000 display.
#include "runner/window/MainWindow.h"
#include "runner/window/WindowRun.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/ui/HomePage.h"
#include "app/ui/MyApp.h"
#include "app/ui/TabHost.h"
#include "app/ui/components/PopRoute.h"
#include "plugin/host/SystemLog.h"
#include "tests/fakes/ManualSimClock.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

namespace
{

// Tests the window's size in two ways: as arithmetic, with a table of available areas and frame
// margins given to MainWindow::fittedSize, and live, by starting a simulated run and tabbing
// through the home page. The live part rests on its fixture, which points settings and data at a
// temporary directory, resets shared state before and after, and drives the run with a manual
// clock and timers. No event loop runs by itself here, so the test has to process events after
// each action before it looks at the result.
struct FitCase {
    const char *name;
    QSize available;
    QMargins frame;
    QSize expected;
};

class FittedSize : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FittedSize, KeepsTheFixedSizeWhereItFitsAndTakesTheRoomThereIsElse)
{
    const FitCase &c = GetParam();
    EXPECT_EQ(MainWindow::fittedSize(c.available, c.frame), c.expected);
}

// Each expected side is the available side less the frame, at most 840 x 720 and at least 200. For
// 800 x 480 with margins 1, 30, 1, 1 that is 800 - 2 = 798 and 480 - 31 = 449; 842 x 751 leaves
// exactly 840 x 720; 100 x 90 would leave 100 x 60 and is raised to 200 x 200.
INSTANTIATE_TEST_SUITE_P(
    Screens, FittedSize,
    ::testing::Values(FitCase{"FullHd", {1920, 1050}, {1, 30, 1, 1}, {840, 720}},
                      FitCase{"ExactlyWithItsFrame", {842, 751}, {1, 30, 1, 1}, {840, 720}},
                      FitCase{"TwiceTheScaleOn1600x1000", {800, 480}, {1, 30, 1, 1}, {798, 449}},
                      FitCase{"TooLowOnly", {1280, 700}, {0, 28, 0, 0}, {840, 672}},
                      FitCase{"TooNarrowOnly", {800, 1000}, {0, 0, 0, 0}, {800, 720}},
                      FitCase{"NeverBelowAUsableSize", {100, 90}, {0, 30, 0, 0}, {200, 200}}),
    [](const auto &info) { return std::string(info.param.name); });

class SmallScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Set before the resets below, so that whatever looks up these paths afterwards finds the
        // temporary directory.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        Global::resetForTests();
        StorageManager::resetForTests();
        PopRoute::setTransitionMs(0);
        LogUtil::setSink([](const std::string &) {});
        SystemLog::setSink([](const std::string &) {});
    }

    void TearDown() override
    {
        // The run goes first: its callbacks read the fixture's clock, and the log sinks should
        // still be silent while it shuts down.
        run.reset();
        LogUtil::setSink({});
        SystemLog::setSink({});
        PopRoute::setTransitionMs(PopRoute::kTransitionMs);
        Global::resetForTests();
        StorageManager::resetForTests();
    }

    void start()
    {
        RunOptions options;
        options.simulate = true;
        RunEnvironment env;
        env.simClock = &clock;
        env.clock = [this] { return kEpoch + clock.nowMs(); };
        env.makeTimer = [this] {
            auto t = std::make_unique<ManualTickTimer>();
            // The run gets ownership and the fixture keeps a plain pointer, valid only as long as
            // the run keeps the timer. That it is set also tells the wait below that startup has
            // come as far as asking for a timer.
            timer = t.get();
            return t;
        };
        // The same instant as env.clock, in seconds instead of milliseconds: with the manual clock
        // at 500, that one gives 1800000000500 and this one 1800000000.5.
        env.bleClock = [this] { return static_cast<double>(kEpoch + clock.nowMs()) / 1000.0; };
        run = std::make_unique<WindowRun>(options, env, [] { return std::make_unique<ManualTickTimer>(); });
        run->start([this] { startupFailed = true; });
        QDeadlineTimer limit(20000);
        // Ends on the first of three things: the timer was made, startup failed, or 20 s went by.
        // None of them is asserted here, so the caller has to check the outcome.
        while (!timer && !startupFailed && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Further rounds handle events that startup posted, and those that their handlers post in
        // turn, before sizes are measured.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Whether widget shows in the part of the content the window shows: wholly, or as much of it as the
    // window has room for.
    static bool inView(const MainWindow &window, const QWidget *widget)
    {
        QWidget *viewport = window.scrollArea()->viewport();
        // Mapped to the viewport, the position already includes the scroll offset, so it is
        // negative for a widget scrolled off the top or left.
        const QRect at(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        const QRect shown = at.intersected(viewport->rect());
        // A widget larger than the viewport counts once it fills it: in a viewport 400 high, one
        // of 500 needs 400 showing, while one of 30 needs all 30.
        return shown.width() >= std::min(at.width(), viewport->width()) &&
               shown.height() >= std::min(at.height(), viewport->height());
    }

    static constexpr std::int64_t kEpoch = 1'800'000'000'000;
    QTemporaryDir m_dir;
    ManualSimClock clock;
    ManualTickTimer *timer = nullptr;
    std::unique_ptr<WindowRun> run;
    bool startupFailed = false;
};

TEST_F(SmallScreen, TheWindowFitsAndEveryControlIsReachedByTheKeyboard)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    ASSERT_LT(available.height(), MainWindow::kHeight) << "the test's screen is meant to be too small";

    start();
    ASSERT_FALSE(startupFailed);
    MainWindow *window = run->window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_LE(window->frameGeometry().width(), available.width());
    EXPECT_LE(window->frameGeometry().height(), available.height());
    EXPECT_TRUE(available.contains(window->frameGeometry())) << "on the screen, title bar and all";
    QWidget *content = window->content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->size(), QSize(MainWindow::kWidth, MainWindow::kHeight)) << "laid out as ever";
    QScrollBar *vertical = window->scrollArea()->verticalScrollBar();
    EXPECT_GT(vertical->maximum(), 0) << "the content scrolls";

    // On every tab (Ctrl+Tab goes to the next), Tab goes round every control; each comes into view as it
    // takes the focus.
    window->activateWindow();
    TabHost *tabs = run->app()->homePage()->tabs();
    std::set<QString> reached;
    for (int tab = 0; tab < 4; ++tab) {
        ASSERT_EQ(tabs->currentIndex(), tab);
        QCoreApplication::processEvents();
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        // Read back from the application, so that the round is measured from the widget that
        // really has the focus.
        QWidget *first = QApplication::focusWidget();
        ASSERT_NE(first, nullptr);
        // The limit ends the loop even if the focus never returns to where it started.
        for (int step = 0; step < 200; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (focus == first) {
                break;
            }
            // The widget a round starts from is not recorded in that round, since the check above
            // leaves the loop first. The names of all four tabs gather in one set.
            reached.insert(focus->objectName());
            EXPECT_TRUE(inView(*window, focus))
                << "tab " << tab << ": " << focus->metaObject()->className() << " "
                << focus->objectName().toStdString() << " is out of view: at "
                << focus->mapTo(window->scrollArea()->viewport(), QPoint(0, 0)).x() << ","
                << focus->mapTo(window->scrollArea()->viewport(), QPoint(0, 0)).y() << " size "
                << focus->width() << "x" << focus->height() << " in " << window->scrollArea()->viewport()->width()
                << "x" << window->scrollArea()->viewport()->height();
        }
        // Leads to the next tab, which the assertion at the top of the loop confirms; from the
        // fourth it must come back to 0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    }
    EXPECT_EQ(tabs->currentIndex(), 0) << "Ctrl+Tab goes round";
    for (const char *name : {"loginButton", "refreshButton", "bottomBar.history", "language", "systemInfo"}) {
        EXPECT_TRUE(reached.count(QString::fromLatin1(name))) << name << " was never reached";
    }

    // The mouse reaches the bottom too: scrolled to the end, the strip shows.
    vertical->setValue(vertical->maximum());
    auto *strip = content->findChild<QWidget *>(QStringLiteral("bottomBar"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(inView(*window, strip));

    // A panel pushed from the page lies over the content and scrolls with it.
    auto *login = content->findChild<QPushButton *>(QStringLiteral("loginButton"));
    ASSERT_NE(login, nullptr);
    login->click();
    QCoreApplication::processEvents();
    PopRoute *route = run->app()->homePage()->loginRoute();
    ASSERT_NE(route, nullptr);
    // Being a child of the content, and not of the viewport, is what makes the route scroll along;
    // having the content's whole rectangle, it also covers the parts now out of view.
    EXPECT_EQ(route->parentWidget(), content);
    EXPECT_EQ(route->geometry(), content->rect());
}

} // namespace
