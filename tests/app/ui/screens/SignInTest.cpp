// Signing in from the home page against the reference account service over real HTTP: the login panel
// closes and the greeting shows at once; a refused sign-in shows the service's own text and keeps the panel.
#include "app/channels/LocalMacMethod.h"
#include "app/core/Global.h"
#include "app/core/TemperatureHistory.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "app/ui/HomePage.h"
#include "app/ui/screens/LoginPage.h"
#include "tests/app/ui/screens/ReferenceService.h"
#include "tests/app/ui/screens/ScreenDialogs.h"
#include "tests/app/ui/screens/ScreenTestEnvironment.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

// Runs what is queued, deferred deletes of closed panels included.
void settle()
{
    // Handling one event can post another, and deferred deletes have to be sent explicitly here
    // because processEvents() alone may leave them queued. Five rounds let such chains run out.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Puts a complete home page over a real service. The supervisor and page get manual timers and a
// clock fixed at zero, so only the account traffic depends on real time.
class SignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // open() comes first because it resets and attaches NativeMethod, which the supervisor
        // receives below, and creates the window that hosts the home page.
        m_env.open();
        m_service.start();
        LocalMacMethod::resetForTests();
        m_supervisor = std::make_unique<ConnectionSupervisor>(
            NativeMethod::instance(), LocalMacMethod::instance(), [] { return std::int64_t(0); },
            std::make_unique<ManualTickTimer>());
        m_supervisor->init();
        m_home = std::make_unique<HomePage>(*m_supervisor, m_temperatures, &m_env.window(),
                                            std::make_unique<ManualTickTimer>());
        m_home->resize(840, 720);
        m_env.window().show();
        m_home->show();
    }
    void TearDown() override
    {
        // Reverse of the set-up: the page uses the supervisor and the environment's window, so it
        // has to go before both. The service stops while the environment is still open.
        m_home.reset();
        m_supervisor.reset();
        LocalMacMethod::resetForTests();
        m_service.stop();
        m_env.close();
    }

    // Returns null if no login panel opened. gtest's ASSERT macros need a void function, so this
    // one only records the failure and callers assert on the pointer.
    LoginPage *openLogin()
    {
        QTest::mouseClick(m_home->findChild<QPushButton *>(QStringLiteral("loginButton")), Qt::LeftButton);
        settle();
        EXPECT_TRUE(m_home->loginRoute());
        return m_home->loginRoute() ? m_home->loginRoute()->findChild<LoginPage *>() : nullptr;
    }

    // Returns right after the click, before the service has replied; the caller waits for the
    // outcome it expects.
    static void signInWith(LoginPage *page, const char *account, const char *password)
    {
        page->findChild<QLineEdit *>(QStringLiteral("login.account.field"))
            ->setText(QString::fromUtf8(account));
        page->findChild<QLineEdit *>(QStringLiteral("login.password.field"))
            ->setText(QString::fromUtf8(password));
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("login.submit")), Qt::LeftButton);
    }

    ScreenTestEnvironment m_env;
    ReferenceService m_service;
    TemperatureHistory m_temperatures;
    std::unique_ptr<ConnectionSupervisor> m_supervisor;
    std::unique_ptr<HomePage> m_home;
};

// Signs in with the e-mail address, while the greeting must show the name "li". The name therefore
// has to come from the account and not from the text typed in.
TEST_F(SignInTest, SignInClosesThePanelAndGreetsAtOnce)
{
    ReferenceService::registerAccount(QStringLiteral("li"), QStringLiteral("li.wei@example.com"),
                                      QStringLiteral("correct horse"));
    LoginPage *page = openLogin();
    ASSERT_TRUE(page);
    signInWith(page, "li.wei@example.com", "correct horse");
    // The route becoming null marks success. The page pointer belongs to the closed panel and must
    // not be used after this.
    ASSERT_TRUE(waitUntil([this] { return !m_home->loginRoute(); }, 15s));
    auto *greeting = m_home->findChild<QLabel *>(QStringLiteral("greeting"));
    ASSERT_TRUE(greeting);
    EXPECT_TRUE(greeting->isVisible());
    EXPECT_EQ(greeting->text(), QStringLiteral("欢迎您， li"));
    ASSERT_TRUE(Global::instance().user.has_value());
    EXPECT_TRUE(openDialogMessage().isEmpty());
}

TEST_F(SignInTest, RefusedSignInShowsTheServiceTextAndKeepsThePanel)
{
    ReferenceService::registerAccount(QStringLiteral("li"), QStringLiteral("li.wei@example.com"),
                                      QStringLiteral("correct horse"));
    // What the service says to a wrong password, asked directly.
    QString expected;
    // Fetching the text from the service keeps its wording out of the test. The panel's dialog
    // must later show the same message unchanged.
    Account::login(QStringLiteral("li"), QStringLiteral("wrong horse"),
                   [&expected](bool, const QString &message) { expected = message; });
    ASSERT_TRUE(waitUntil([&] { return !expected.isEmpty(); }, 15s));

    LoginPage *page = openLogin();
    ASSERT_TRUE(page);
    signInWith(page, "li", "wrong horse");
    // A visible dialog message is the sign that the refusal arrived; the panel's state is checked
    // only after it is dismissed.
    ASSERT_TRUE(waitUntil([] { return !openDialogMessage().isEmpty(); }, 15s));
    EXPECT_EQ(openDialogMessage(), expected);
    pressDialogButton(QStringLiteral("确定"));
    // Confirming the message must close the dialog alone: the login panel stays open and nobody is
    // signed in.
    EXPECT_TRUE(m_home->loginRoute());
    EXPECT_FALSE(Global::instance().user.has_value());
    EXPECT_TRUE(m_home->findChild<QPushButton *>(QStringLiteral("loginButton"))->isVisible());
}

// Walks login, registration and login again, then leaves through the forgotten-password link. Each
// click is followed by settle(), so the form left behind is really deleted before the checks.
TEST_F(SignInTest, LinksSwapTheFormsAndForgotPasswordClosesWithoutARequest)
{
    LoginPage *page = openLogin();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("login.link")), Qt::LeftButton);
    settle();
    QWidget *registration = m_env.window().findChild<QWidget *>(QStringLiteral("registerPage"));
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->isVisible());
    // findChild() also finds hidden widgets, so this demands that the login form is gone, not
    // merely covered.
    EXPECT_FALSE(m_env.window().findChild<LoginPage *>());

    QTest::mouseClick(registration->findChild<QPushButton *>(QStringLiteral("register.link")),
                      Qt::LeftButton);
    settle();
    // Looked up afresh, because the first page was destroyed by the swap and its pointer is dead.
    auto *login = m_env.window().findChild<LoginPage *>();
    ASSERT_TRUE(login);
    EXPECT_FALSE(m_env.window().findChild<QWidget *>(QStringLiteral("registerPage")));

    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("login.forgot")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(m_env.window().findChild<LoginPage *>());
    EXPECT_TRUE(openDialogMessage().isEmpty());
}

} // namespace
