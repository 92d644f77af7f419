// Routes lie over the window, ignore the backdrop and close only when their content pops them.
#include "app/ui/components/PopRoute.h"

#include "tests/fakes/ManualAnimationDriver.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace
{

// Pushes PopRoute panels over an 840 x 720 window and checks where they lie, what mouse and
// keyboard reach, and when they are deleted. The Window fixture supplies two buttons beneath the
// panels and a list of the ones pressed, so an empty list shows that no click passed through.
// Routes are held in QPointers: a test pops one, calls drain() and then expects null. Focus tests
// first make the window active, and the transition test moves time by hand.
constexpr QSize kWindow{840, 720};

// Fixture with a visible window and two buttons, one in the band a pushed panel leaves free and
// one in the area it covers. The window owns both buttons, so their plain pointers are valid until
// TearDown.
class Window : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(kWindow);
        underneath = new QPushButton(QStringLiteral("under"), window.get());
        underneath->setGeometry(10, 10, 200, 100); // in the banner band the pushed panel leaves free
        lower = new QPushButton(QStringLiteral("lower"), window.get());
        lower->setGeometry(10, 600, 200, 60); // covered by a pushed panel
        connect(underneath);
        connect(lower);
        window->show();
    }

    void TearDown() override
    {
        // The window goes first, taking its buttons and any route still open with it, before the
        // base fixture is torn down.
        window.reset();
        UiTest::TearDown();
    }

    // Adds the button's text to pressed on a click. The handler captures the fixture, which
    // outlives the window and so the button.
    void connect(QPushButton *button)
    {
        QObject::connect(button, &QPushButton::clicked,
                         [this, button] { pressed.push_back(button->text()); });
    }

    std::unique_ptr<QWidget> window;
    QPushButton *underneath = nullptr;
    QPushButton *lower = nullptr;
    std::vector<QString> pressed;
};

// One click on the backdrop. The point is in window coordinates and has to lie outside the panel
// of its row.
struct ClickCase {
    const char *name;
    bool pushPanel; // Util::push, otherwise a centred 420 x 520 panel like the login panel
    QPoint at;
};

class BackdropClicks : public Window, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(BackdropClicks, LeaveThePanelOpenAndReachNothingBelow)
{
    const ClickCase &c = GetParam();
    auto *page = new QWidget;
    QPointer<PopRoute> route;
    if (c.pushPanel) {
        route = Util::push(underneath, page);
    } else {
        // For the 840 x 720 window this gives x = (840 - 420) / 2 = 210 and y = (720 - 520) / 2 =
        // 100, so the panel spans x 210 to 630 and y 100 to 620.
        route = PopRoute::push(underneath, page, [](const QSize &w) {
            return QRect((w.width() - 420) / 2, (w.height() - 520) / 2, 420, 520);
        });
    }
    ASSERT_TRUE(route);
    // Clicks whichever widget the window has at that point, as a real mouse would, with the point
    // mapped into that widget's own coordinates.
    QTest::mouseClick(window->childAt(c.at), Qt::LeftButton, {},
                      window->childAt(c.at)->mapFrom(window.get(), c.at));
    // Clicks the route itself as well. It starts at the window's top left corner, so the same
    // point serves unmapped.
    QTest::mouseClick(route, Qt::LeftButton, {}, c.at);
    drain();
    ASSERT_TRUE(route) << "still open";
    EXPECT_FALSE(route->isClosing());
    EXPECT_TRUE(pressed.empty()) << "nothing underneath was reached";
}

// Each point lies over one of the fixture's buttons, so a click that got through would be
// recorded: (50, 50) and (20, 20) are on "under", (100, 650) is on "lower".
INSTANTIATE_TEST_SUITE_P(Route, BackdropClicks,
                         ::testing::Values(ClickCase{"PushedPanelBannerBand", true, {50, 50}},
                                           ClickCase{"LoginPanelCorner", false, {20, 20}},
                                           ClickCase{"LoginPanelBelow", false, {100, 650}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Window, PushedPanelSpansTheWindowBelowTheBannerAndIsWhite)
{
    auto *page = new QWidget;
    PopRoute *route = Util::push(underneath, page);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->parentWidget(), window.get());
    EXPECT_EQ(route->geometry(), QRect(QPoint(0, 0), kWindow));
    // The panel starts 150 down and takes the remaining height, 720 - 150 = 570. After the resize
    // below it is 800 - 150 = 650.
    EXPECT_EQ(route->content()->geometry(), QRect(0, 150, 840, 570));
    EXPECT_TRUE(route->content()->property(AppStyle::kPanelProperty).toBool());
    EXPECT_EQ(page->parentWidget(), route->content());
    // The window keeps the panel in place when it changes size.
    window->resize(900, 800);
    EXPECT_EQ(route->content()->geometry(), QRect(0, 150, 900, 650));
    // The banner band still shows the page beneath: nothing of the route's content covers it.
    EXPECT_FALSE(route->content()->geometry().intersects(underneath->geometry()));
}

TEST_F(Window, ContentPopsItsOwnRouteAfterTheTransition)
{
    // The driver must be in place before the route is pushed, so that the slide runs on this clock
    // and not on real time.
    ManualAnimationDriver clock;
    PopRoute::setTransitionMs(PopRoute::kTransitionMs);
    auto *page = new QWidget;
    auto *close = new QPushButton(QStringLiteral("返回"), page);
    // The page is the connection's context, so the handler is dropped when the page is deleted
    // with its route.
    QObject::connect(close, &QPushButton::clicked, page, [close] { PopRoute::popFrom(close); });
    QPointer<PopRoute> route = Util::push(underneath, page);
    // Animations start a few turns of the event loop after the push, so the loop has to run before
    // the clock is moved. The same holds after the close below.
    drain();
    clock.advanceBy(150);
    EXPECT_GT(route->content()->y(), 150) << "still sliding in";
    clock.advanceBy(150);
    EXPECT_EQ(route->content()->y(), 150);

    int popped = 0;
    QObject::connect(route, &PopRoute::popped, [&popped] { ++popped; });
    // Taken while the route still exists, because it can no longer be asked for its content once
    // it has gone.
    QPointer<QWidget> content = route->content();
    close->click();
    EXPECT_TRUE(route->isClosing());
    route->pop(); // a second pop changes nothing
    drain();
    // Stops one millisecond short of the 300 ms transition: popped must not be sent at 299 and
    // must have been sent once at 300, despite the second pop().
    clock.advanceBy(299);
    EXPECT_EQ(popped, 0);
    clock.advanceBy(1);
    EXPECT_EQ(popped, 1);
    drain();
    EXPECT_FALSE(route);
    EXPECT_FALSE(content) << "the content goes with its route";

    // A widget outside any route has nothing to pop.
    EXPECT_FALSE(PopRoute::popFrom(underneath));
}

TEST_F(Window, TabStaysInsideTheTopRouteAndTheFocusComesBackOnClose)
{
    QApplication::setActiveWindow(window.get());
    // There is no application focus widget while no window is active, so every check below depends
    // on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    underneath->setFocusPolicy(Qt::StrongFocus);
    lower->setFocusPolicy(Qt::StrongFocus);
    underneath->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), underneath);

    auto *panel = new QWidget;
    auto *first = new QPushButton(QStringLiteral("first"), panel);
    auto *second = new QPushButton(QStringLiteral("second"), panel);
    auto *disabled = new QPushButton(QStringLiteral("disabled"), panel);
    // Disabled although its policy accepts focus, so Tab from the second button has to skip it and
    // wrap round to the first.
    disabled->setEnabled(false);
    for (QPushButton *b : {first, second, disabled})
        b->setFocusPolicy(Qt::StrongFocus);
    QPointer<PopRoute> route = Util::push(underneath, panel);
    drain();
    EXPECT_EQ(QApplication::focusWidget(), first) << "the panel's first control takes the focus";

    // Tab and Shift+Tab go round the panel's controls only.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget *expect;
    } steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, second},
        {Qt::Key_Tab, Qt::NoModifier, first},
        {Qt::Key_Backtab, Qt::ShiftModifier, second},
        {Qt::Key_Backtab, Qt::ShiftModifier, first},
    };
    // Each step starts from where the last one left the focus: first, second, first, second,
    // first. Both directions thus wrap once.
    for (const auto &step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), step.expect);
    }

    // Focus sent below the panel by other means comes back in.
    lower->setFocus(Qt::ShortcutFocusReason);
    // Checked without drain(), so the focus has to be brought back within the setFocus call.
    EXPECT_EQ(QApplication::focusWidget(), first);

    // A route opened from this one holds the focus while it is on top; closing it gives it back here.
    auto *inner = new QWidget;
    auto *innerButton = new QPushButton(QStringLiteral("inner"), inner);
    innerButton->setFocusPolicy(Qt::StrongFocus);
    // The second button is focused before the inner route opens. Getting it back later shows that
    // the earlier focus is restored, not just the panel's first control.
    second->setFocus();
    QPointer<PopRoute> top = Util::push(second, inner);
    drain();
    EXPECT_EQ(QApplication::focusWidget(), innerButton);
    QTest::keyClick(innerButton, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), innerButton) << "a single control keeps the focus";
    top->pop();
    drain();
    EXPECT_EQ(QApplication::focusWidget(), second);

    route->pop();
    drain();
    EXPECT_FALSE(route);
    EXPECT_EQ(QApplication::focusWidget(), underneath) << "the focus goes back where it was";
}

TEST_F(Window, RoutesStackAndEachPopsItself)
{
    auto *first = new QWidget;
    auto *second = new QWidget;
    QPointer<PopRoute> a = Util::push(underneath, first);
    // Pushed from a widget inside the first route, yet the new route must become a child of the
    // window and not of that route.
    QPointer<PopRoute> b = Util::push(first, second);
    EXPECT_EQ(PopRoute::of(second), b);
    EXPECT_EQ(PopRoute::of(first), a);
    EXPECT_EQ(b->parentWidget(), window.get()) << "a route always lies over the whole window";
    // Finds the route by a widget in its content, so the upper one closes and the one below stays.
    ASSERT_TRUE(PopRoute::popFrom(second));
    drain();
    EXPECT_FALSE(b);
    EXPECT_TRUE(a);
}

TEST_F(Window, EscapeClosesTheTopRouteTheWayItsOwnButtonDoes)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A panel with a way back of its own: Escape presses it (and it decides what closing means).
    auto *withBack = new QWidget;
    auto *field = new QPushButton(QStringLiteral("field"), withBack);
    auto *back = new QPushButton(QStringLiteral("back"), withBack);
    // Marks the button Escape presses for this panel.
    back->setProperty(PopRoute::kEscapeProperty, true);
    int backs = 0;
    // The handler pops the route itself; a press that was counted but did not pop would leave the
    // panel open and fail the check at the end.
    QObject::connect(back, &QPushButton::clicked, [&backs, back] {
        ++backs;
        PopRoute::popFrom(back);
    });
    QPointer<PopRoute> lowerRoute = Util::push(underneath, withBack);
    // Above it, one without: Escape pops it.
    auto *plain = new QWidget;
    auto *plainButton = new QPushButton(QStringLiteral("plain"), plain);
    plainButton->setFocusPolicy(Qt::StrongFocus);
    QPointer<PopRoute> top = Util::push(field, plain);
    drain();
    ASSERT_EQ(QApplication::focusWidget(), plainButton);

    QTest::keyClick(plainButton, Qt::Key_Escape);
    drain();
    EXPECT_FALSE(top) << "the top route closes";
    EXPECT_TRUE(lowerRoute) << "only the top one";
    // The top route has no marked button. Escape must pop it without going on to press the one in
    // the route below.
    EXPECT_EQ(backs, 0);

    // Sent to whatever has the focus after the top route has closed, which has to be somewhere the
    // lower route still sees the key.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drain();
    EXPECT_EQ(backs, 1) << "its own way back was taken";
    EXPECT_FALSE(lowerRoute);
    EXPECT_TRUE(pressed.empty()) << "nothing below was pressed";
}

TEST_F(Window, RoutesLieOverTheirHostWhereOneIsMarked)
{
    // The main window's content stands for the window: routes lie over it and scroll with it.
    auto *host = new QWidget(window.get());
    // Smaller than the window on purpose of the check: 600 x 500 against 840 x 720, so a route
    // laid over the wrong one shows in its geometry.
    host->setGeometry(0, 0, 600, 500);
    host->setProperty(PopRoute::kHostProperty, true);
    auto *inside = new QPushButton(QStringLiteral("inside"), host);
    // A child added to a window that is already visible stays hidden until it is shown.
    host->show();
    QPointer<PopRoute> route = Util::push(inside, new QWidget);
    drain();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->parentWidget(), host);
    EXPECT_EQ(route->geometry(), host->rect());
    EXPECT_TRUE(PopRoute::anyOpen(host));
    // The open route counts for the host it lies over, not for the window that contains that host.
    EXPECT_FALSE(PopRoute::anyOpen(window.get()));
    route->pop();
    drain();
    EXPECT_FALSE(PopRoute::anyOpen(host));
}

} // namespace
