// The home page against a scripted plug-in on the other end of a real message link, the real preferences
// and credential stores, and a scriptable account service on 127.0.0.1.
#include "app/ui/HomePage.h"

#include "app/account/Account.h"
#include "app/account/Request.h"
#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/core/TemperatureHistory.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "app/ui/BannerCarousel.h"
#include "app/ui/TabHost.h"
#include "app/ui/TabPages.h"
#include "app/ui/components/BottomBar.h"
#include "app/ui/components/SettingTile.h"
#include "app/ui/screens/AdvancedSetting.h"
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"
#include "tests/app/account/AccountStores.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/fakes/ManualTickTimer.h"
#include "tests/fakes/ScriptableHttpServer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <algorithm>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QStackedWidget>
#include <QTabBar>

using channel::Value;
using channel::ValueMap;
using namespace std::chrono_literals;

namespace
{

// Runs the home page in a real window with its surroundings under the test's control: an HTTP
// server for the account service, a recording plug-in at the native end of a message link, and
// stores opened for each test. The app's singletons are reset and pointed at these before the
// supervisor is created. The page itself is built only when a test calls open(), so user, language
// and replies can be set first. Tests click child widgets found by object name, let the event loop
// run, then read the effects from the widgets, the recorded calls and the server's requests.
struct Call {
    std::string method;
    Value argument;
};

// Gives the same account on each call, so the sign-out test can still compare tokens with a fresh
// copy after the global user has been cleared.
User signedInUser()
{
    User user;
    user.id = 7;
    user.userName = "lin";
    user.token = "t-123";
    return user;
}

class HomePageTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        stores.open();
        BannerCarousel::clearCacheForTests();
        ASSERT_TRUE(server.listen());
        // An empty list is the default banner answer; a test that wants another one must replace
        // it before open().
        server.setReply("/m/api/swiper_images", {200, R"({"code":0,"data":[]})"});
        Request::instance().setBaseAddress(QUrl(server.baseAddress()));
        Request::instance().setDeadline(2s);

        // Both singletons outlive a test, so they are reset before being attached to this
        // fixture's own link.
        NativeMethod::resetForTests();
        LocalMacMethod::resetForTests();
        NativeMethod::instance().attach(link.appEnd());
        NativeMethod::instance().setConsoleSink({});
        LocalMacMethod::instance().attach(link.appEnd());
        // Every call is recorded, but just the temperature and the name query get an answer.
        // Commands and disconnects are left at the recording, which is what the tests compare.
        plugin.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult result) {
            calls.push_back({call.method, call.argument});
            if (call.method == "cpuTemper") {
                result.success(45.0);
            } else if (call.method == "getConnectedBleName") {
                result.success(std::string());
            }
        });
        Global::instance().platform = "Linux Debian GNU/Linux 12 (bookworm) 6.1.0";
        // The supervisor gets a clock frozen at one value and a manual timer in place of real
        // time.
        supervisor = std::make_unique<ConnectionSupervisor>(
            NativeMethod::instance(), LocalMacMethod::instance(),
            [] { return std::int64_t(1'700'000'000'000); }, std::make_unique<ManualTickTimer>());
        supervisor->init();
    }

    void TearDown() override
    {
        // The order follows who refers to whom: the page in the window holds the supervisor, and
        // the supervisor was given the two singletons. Each goes before what it uses, and the idle
        // connections are closed while the server still exists.
        window.reset();
        supervisor.reset();
        NativeMethod::resetForTests();
        LocalMacMethod::resetForTests();
        Request::instance().closeIdleConnections();
        stores.close();
        UiTest::TearDown();
    }

    // Call this after the globals and server replies are set. The window owns the page, so home is
    // a plain pointer that is valid only as long as the window. The timer's address is taken
    // before the move, because bannerTimer is null afterwards.
    HomePage &open()
    {
        window = std::make_unique<QWidget>();
        window->resize(840, 720);
        auto bannerTimer = std::make_unique<ManualTickTimer>();
        banners = bannerTimer.get();
        home = new HomePage(*supervisor, temperatures, window.get(), std::move(bannerTimer));
        home->setGeometry(0, 0, 840, 720);
        window->show();
        return *home;
    }

    // Searches the whole tree below the window and gives null when no widget has both the name and
    // the type, or before open() a crash, since there is no window to search.
    template <typename T> T *child(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    QString loginAreaShows() const
    {
        return child<QStackedWidget>("loginArea")->currentWidget()->objectName();
    }

    // Leaves out the temperature reads, name queries and log lines, which can turn up between the
    // calls a click causes and would make an exact comparison depend on timing.
    std::vector<std::string> methods() const
    {
        std::vector<std::string> out;
        for (const Call &c : calls) {
            if (c.method != "cpuTemper" && c.method != "getConnectedBleName" && c.method != "logPrint") {
                out.push_back(c.method);
            }
        }
        return out;
    }

    AccountStores stores;
    ScriptableHttpServer server;
    channel::MessageLink link;
    // Built from link, so it must stay declared after it: members are initialised in the order of
    // their declaration and destroyed in reverse.
    channel::MethodChannel plugin{link.nativeEnd(), NativeMethod::kChannelName};
    std::vector<Call> calls;
    std::unique_ptr<ConnectionSupervisor> supervisor;
    std::unique_ptr<QWidget> window;
    // Null until open() has run; the login area test uses this to build the page just once.
    HomePage *home = nullptr;
    ManualTickTimer *banners = nullptr;
    TemperatureHistory temperatures;
};

TEST_F(HomePageTest, LoginAreaFollowsTheAccountAndTheLanguage)
{
    struct Case {
        const char *language;
        bool signedIn;
        const char *shows;
        const char *loginText;
        const char *greeting;
        const char *standby;
        const char *logout;
    };
    // The rows share one page, built at the first, so their order tests changes: signing in under
    // Chinese, switching a signed-in page to English, then losing the account under English. Texts
    // left empty belong to the area that is not showing and are not compared.
    for (const Case &c : {Case{"zh", false, "loginButton", "登录", "", "", ""},
                          Case{"zh", true, "signedIn", "", "欢迎您， lin", "待机", "退出"},
                          Case{"en", true, "signedIn", "", "Welcome, lin", "Standby", "Sign out"},
                          Case{"en", false, "loginButton", "Sign in", "", "", ""}}) {
        setLanguage(c.language);
        if (c.signedIn) {
            // Changing the global user does not redraw the page by itself; the event fired below
            // does that.
            Global::instance().user = signedInUser();
        } else {
            Global::instance().user.reset();
        }
        if (!home) {
            open();
        }
        eventBus().fire(LangChangeEvent{}); // the supervisor asks the page to redraw
        EXPECT_EQ(loginAreaShows(), QString::fromLatin1(c.shows)) << c.language << " " << c.signedIn;
        if (!c.signedIn) {
            EXPECT_EQ(child<QPushButton>("loginButton")->text(), QString::fromUtf8(c.loginText));
            continue;
        }
        EXPECT_EQ(child<QLabel>("greeting")->text(), QString::fromUtf8(c.greeting));
        EXPECT_EQ(child<QPushButton>("standbyButton")->text(), QString::fromUtf8(c.standby));
        EXPECT_EQ(child<QPushButton>("logoutButton")->text(), QString::fromUtf8(c.logout));
    }
}

TEST_F(HomePageTest, StandbySendsStandbyThenDisconnectsStartLiftsTheHoldAndANewConnectionClearsIt)
{
    Global::instance().user = signedInUser();
    Global::instance().fan.lastMode = 4;
    open();
    auto *button = child<QPushButton>("standbyButton");
    ASSERT_EQ(button->text(), QStringLiteral("待机"));

    // One row per click, starting without a hold. The first click holds the unit, sends cmd and
    // disconnect and sets the mode to 0; the second lifts the hold, sends nothing and leaves the
    // mode at 4; the third shows that standby works again after a start.
    struct Step {
        const char *expectLabel;
        bool expectHold;
        std::vector<std::string> expectMethods;
        int expectMode;
    };
    // Start sends nothing: the held unit is off the link, and the supervisor takes it up again.
    const Step steps[] = {{"启动", true, {"cmd", "disconnect"}, 0},
                          {"待机", false, {}, 4},
                          {"启动", true, {"cmd", "disconnect"}, 0}};
    for (const Step &step : steps) {
        // Clearing the record limits the comparison to this click. Setting the mode back to 4 each
        // time makes a 0 afterwards the work of this click and not a leftover from the one before.
        calls.clear();
        Global::instance().fan.lastMode = 4;
        button->click();
        drainEvents();
        EXPECT_EQ(button->text(), QString::fromUtf8(step.expectLabel));
        EXPECT_EQ(supervisor->holdOn(), step.expectHold);
        EXPECT_EQ(Global::instance().fan.lastMode, step.expectMode);
        // The comparison covers the order as well: the command has to come before the disconnect.
        ASSERT_EQ(methods(), step.expectMethods);
        if (step.expectMethods.empty()) {
            continue;
        }
        // The first call the test sees may be a temperature read or a log line of the tick; the standby
        // command is the first "cmd".
        const auto cmd =
            std::find_if(calls.begin(), calls.end(), [](const Call &c) { return c.method == "cmd"; });
        ASSERT_NE(cmd, calls.end());
        EXPECT_EQ(cmd->argument, Value(ValueMap{{"hex", "60000188"}}));
    }

    // A connection made elsewhere (the device list) clears the hold and the label follows.
    plugin.invokeMethod("connected", Value(std::string("ZelvoraSim-3")));
    // The last step left the hold on and the label at "启动", so both checks below see a real
    // change.
    drainEvents();
    EXPECT_FALSE(supervisor->holdOn());
    EXPECT_EQ(button->text(), QStringLiteral("待机"));
}

TEST_F(HomePageTest, SignOutShowsLoginAtOnceThenClearsTheStoredAccountAndAnnouncesIt)
{
    bool saved = false;
    // Saving reports through a callback, so the test waits for it; otherwise there might be no
    // stored account yet for the sign-out to clear.
    UserStore::save(signedInUser(), [&saved](bool) { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    ASSERT_NE(StorageManager::instance().getString(StorageManager::kUserKey).value_or(""), "");
    Global::instance().user = signedInUser();
    open();
    int events = 0;
    bool loginShownAtEvent = false;
    // The login area is looked at inside the listener, because a check made after the wait could
    // not tell whether the page had changed before or after the event.
    Subscription listen = eventBus().listen([&](const Event &e) {
        if (std::holds_alternative<LoginOrLogoutEvent>(e)) {
            ++events;
            loginShownAtEvent = loginAreaShows() == QStringLiteral("loginButton");
        }
    });

    // The service's answer does not matter: the sign-out is local first.
    server.setReply("/m/api/logout", {500, "busy"});
    child<QPushButton>("logoutButton")->click();
    // The event loop has not run since the click, so this and the next check cover what the click
    // handler does directly, without waiting for a store or the service.
    EXPECT_EQ(loginAreaShows(), QStringLiteral("loginButton")) << "before the stores have answered";
    EXPECT_FALSE(Global::instance().user.has_value());
    ASSERT_TRUE(waitUntil([&] { return events > 0; }));
    EXPECT_TRUE(loginShownAtEvent);
    // The stored entry must exist and be empty: a missing key would read as "<absent>" and fail
    // here.
    EXPECT_EQ(StorageManager::instance().getString(StorageManager::kUserKey).value_or("<absent>"), "");
    // The read answers through a callback, and the optional stays empty until then. Checking the
    // status tells a token that is gone from a read that went wrong.
    std::optional<CredentialStore::Outcome> token;
    StorageManager::instance().credentialStore().read(
        UserStore::kTokenKey, [&token](const CredentialStore::Outcome &o) { token = o; });
    ASSERT_TRUE(waitUntil([&] { return token.has_value(); }));
    EXPECT_EQ(token->status, CredentialStore::Status::NotFound) << "the token is gone too";
    // The banners are asked for again after the sign-out.
    EXPECT_TRUE(waitUntil([&] { return server.receivedFor("/m/api/swiper_images").size() >= 2; }));
    // The service was asked to end the session, with the token of the account just signed out.
    ASSERT_TRUE(waitUntil([&] { return !server.receivedFor("/m/api/logout").empty(); }));
    const auto logout = server.receivedFor("/m/api/logout");
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_EQ(logout[0].header("token"), QByteArray::fromStdString(*signedInUser().token));
}

// When keepPlaceholder is set, expect is ignored. An empty expect therefore has two uses: with
// false the slides must all be gone, with true the bundled picture must remain.
struct BannerCase {
    const char *name;
    QByteArray reply;
    int status;
    QStringList expect; // empty with keepPlaceholder: the placeholder stays
    bool keepPlaceholder;
};

class HomeBanners : public HomePageTest, public ::testing::WithParamInterface<BannerCase>
{
};

TEST_P(HomeBanners, ReplyReplacesTheSlidesOrKeepsThem)
{
    const BannerCase &c = GetParam();
    // Set before open() so that the page's first request already meets this case's reply instead
    // of the fixture's empty list.
    server.setReply("/m/api/swiper_images", {c.status, c.reply});
    open();
    EXPECT_EQ(home->banner()->images(), QStringList{QString::fromLatin1(BannerCarousel::kPlaceholder)})
        << "the bundled picture shows until the service answers";
    EXPECT_FALSE(home->banner()->picture(0).isNull());
    ASSERT_TRUE(waitUntil([&] { return !server.receivedFor("/m/api/swiper_images").empty(); }));
    // The result is left unchecked on purpose: in the two failure cases the list must not change,
    // so the wait runs its full 500 ms and gives a wrong change time to appear. In the other cases
    // it ends as soon as the list differs.
    waitUntil(
        [&] {
            return home->banner()->images() != QStringList{QString::fromLatin1(BannerCarousel::kPlaceholder)};
        },
        500ms);
    drainEvents();
    const QStringList expected =
        c.keepPlaceholder ? QStringList{QString::fromLatin1(BannerCarousel::kPlaceholder)} : c.expect;
    EXPECT_EQ(home->banner()->images(), expected);
    EXPECT_EQ(home->banner()->slideCount(), expected.size());
    // This is the timer that open() handed to the page. Two slides must have it running; none or a
    // single one must not.
    EXPECT_EQ(banners->running, expected.size() > 1) << "advances only with something to advance to";
}

INSTANTIATE_TEST_SUITE_P(
    Banners, HomeBanners,
    ::testing::Values(BannerCase{"EmptyListLeavesNoSlide", R"({"code":0,"data":[]})", 200, {}, false},
                      BannerCase{"TwoAddresses",
                                 R"({"code":0,"data":["http://127.0.0.1:9/a.png","b"]})",
                                 200,
                                 {"http://127.0.0.1:9/a.png", "b"},
                                 false},
                      BannerCase{"ServiceErrorKeepsTheList", R"({"code":1,"msg":"no"})", 200, {}, true},
                      BannerCase{"HttpFailureKeepsTheList", "", 500, {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HomePageTest, OnlyTheSelectedTabPageIsAlive)
{
    // A QPointer turns null when its widget is destroyed, so the pages can be counted afterwards
    // without being kept alive.
    std::vector<QPointer<QWidget>> built;
    open();
    TabHost *tabs = home->tabs();
    ASSERT_EQ(tabs->tabBar()->count(), 4);
    EXPECT_EQ(tabs->tabBar()->tabText(2), QStringLiteral("联机控制"));
    // Visits each of the four tabs once and then selects the last one again.
    for (int index : {1, 3, 0, 2, 2}) {
        tabs->setCurrentIndex(index);
        // Only a page that differs from the last one is added. The second selection of tab 2 adds
        // nothing, which gives four entries at the end; a rebuilt page would make a fifth.
        if (built.empty() || built.back() != tabs->currentPage()) {
            built.emplace_back(tabs->currentPage());
        }
        // The event loop runs before the count because a replaced page may be deleted only once
        // control returns to it.
        drain();
        int alive = 0;
        for (const auto &page : built) {
            alive += page ? 1 : 0;
        }
        EXPECT_EQ(alive, 1) << "after selecting " << index;
        static const char *const kPageNames[] = {"bluetoothList", "manualControl", "TemperatureSetting",
                                                 "advancedSetting"};
        EXPECT_EQ(tabs->currentPage()->objectName(), QString::fromLatin1(kPageNames[index]));
        EXPECT_TRUE(tabs->currentPage()->isVisible());
    }
    EXPECT_EQ(tabs->tabBar()->tabText(tabs->currentIndex()), QStringLiteral("联机控制"));
    EXPECT_EQ(built.size(), 4u) << "selecting the selected tab again keeps its page";
}

// At the main window's size the advanced settings list keeps its entries clear of the status strip: an entry
// (or the switch or field it holds) that takes the focus, by Tab, a click or assistive technology, comes
// wholly into view, and scrolled to its end the list's last entry stands above the strip.
TEST_F(HomePageTest, AdvancedSettingsEntriesComeClearOfTheStatusStripWhenFocused)
{
    Global::instance().fan.version = 1;
    open();
    // A widget reports focus only while its window is the active one, so the checks below depend
    // on this wait.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    home->tabs()->setCurrentIndex(3);
    drain();
    auto *list = child<QScrollArea>("advancedSetting.list");
    ASSERT_NE(list, nullptr);
    // Strip, list and entries have different parents, so their rectangles are brought into the
    // window's coordinates before they are compared.
    const auto inWindow = [this](const QWidget *w) { return QRect(w->mapTo(window.get(), QPoint()), w->size()); };
    const int stripTop = inWindow(child<QWidget>("bottomBar")).top();
    const QRect view = inWindow(list->viewport());
    ASSERT_LE(view.bottom(), stripTop);

    // The name at the start comes again at the end, so that entry is also checked after the others
    // have moved the list.
    for (const char *name : {"systemInfo", "blueAutoConnect.switch", "factoryReset", "indoorHumidity.field",
                             "syncConfig", "autostart.switch", "systemInfo"}) {
        SCOPED_TRACE(name);
        auto *focused = child<QWidget>(name);
        ASSERT_NE(focused, nullptr);
        focused->setFocus(Qt::OtherFocusReason);
        drain();
        ASSERT_TRUE(focused->hasFocus());
        // A name can mean the entry itself or the switch or field inside it. In the second case
        // the direct parent is measured, because the whole entry has to be in view and not just
        // its control.
        QWidget *tile = qobject_cast<SettingTile *>(focused) ? focused : focused->parentWidget();
        EXPECT_TRUE(view.contains(inWindow(tile))) << "entry " << inWindow(tile).top() << ".."
                                                    << inWindow(tile).bottom() << ", list " << view.top()
                                                    << ".." << view.bottom();
    }

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    drain();
    EXPECT_LE(inWindow(child<QWidget>("autostart")).bottom(), stripTop - AdvancedSetting::kListEndGap);
}

// Every text a page shows (labels, buttons, drop-down items), in widget order.
std::vector<QString> textsOf(const QWidget *page)
{
    // Visibility is judged relative to the page, so hidden children are skipped even if the page
    // itself is not on screen. A drop-down adds all its items, so an untranslated one is found
    // even when it is not selected.
    std::vector<QString> out;
    for (const QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(page))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w))
            out.push_back(label->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            out.push_back(button->text());
        else if (const auto *combo = qobject_cast<const QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                out.push_back(combo->itemText(i));
    }
    return out;
}

TEST_F(HomePageTest, ALanguageChangeRedrawsEveryTextOfTheShownTab)
{
    HomePage &page = open();
    TabHost *tabs = page.tabs();
    for (int index = 0; index < 4; ++index) {
        // No event is needed here when the tab is newly selected: its page is built at that moment
        // and takes the language already set.
        setLanguage("zh");
        tabs->setCurrentIndex(index);
        drain();
        const std::vector<QString> chinese = textsOf(tabs->currentPage());

        setLanguage("en");
        // This has to change the texts of the page that is already showing; no tab is selected in
        // between.
        eventBus().fire(LangChangeEvent{});
        drain();
        const std::vector<QString> switched = textsOf(tabs->currentPage());
        EXPECT_EQ(tabs->currentIndex(), index) << "the same tab stays selected";
        EXPECT_EQ(tabs->tabBar()->tabText(index), i18n::qtr(kTabTitles[index]));

        // The same page built afresh in English shows the very same texts.
        tabs->setCurrentIndex((index + 1) % 4);
        // Going to the neighbouring tab and back discards the page and builds it again, because
        // only the selected tab's page is kept. For the last tab the neighbour is (3 + 1) % 4 = 0.
        tabs->setCurrentIndex(index);
        drain();
        const std::vector<QString> fresh = textsOf(tabs->currentPage());
        EXPECT_EQ(switched, fresh) << "tab " << index;
        // Without this check, a page that stayed Chinese both after the event and when rebuilt
        // would pass the comparison above.
        EXPECT_NE(switched, chinese) << "tab " << index << " has translated texts";
    }
}

TEST_F(HomePageTest, LoginOpensTheCentredPanelAndItsClosingRedrawsThePage)
{
    open();
    child<QPushButton>("loginButton")->click();
    ASSERT_TRUE(home->loginRoute());
    // Centred in the 840 by 720 window, a 420 by 520 panel starts at (840 - 420) / 2 = 210 and
    // (720 - 520) / 2 = 100.
    EXPECT_EQ(home->loginRoute()->content()->geometry(), QRect(210, 100, 420, 520));
    // A sign-in made inside the panel shows once it closes.
    Global::instance().user = signedInUser();
    // The account is already set, but the page behind the panel keeps its old state until the
    // panel closes.
    EXPECT_EQ(loginAreaShows(), QStringLiteral("loginButton"));
    PopRoute::popFrom(home->loginRoute()->content());
    drain();
    EXPECT_EQ(loginAreaShows(), QStringLiteral("signedIn"));
}

// The manual page's "切换至高级版" without an account: the notice's "登录" opens the same sign-in panel.
TEST_F(HomePageTest, TheSignInNoticeOpensTheSignInPanel)
{
    open();
    home->tabs()->setCurrentIndex(1);
    drain();
    // The answer must be waiting before the click, since the click is what brings up the notice.
    DialogTestSeam::answerNext(DialogTestSeam::Answer::Ok);
    child<QPushButton>("versionButton")->click();
    drain();
    ASSERT_EQ(DialogTestSeam::shown().size(), 1u);
    EXPECT_EQ(DialogTestSeam::shown()[0].kind, QStringLiteral("alterSignIn"));
    ASSERT_TRUE(home->loginRoute());
    EXPECT_EQ(home->loginRoute()->content()->geometry(), QRect(210, 100, 420, 520));
}

} // namespace
