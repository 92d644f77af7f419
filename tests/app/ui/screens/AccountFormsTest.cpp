// The sign-in and registration forms on real widgets: checks only on the main button, what is sent, the
// shared eye flag, and what a failure shows. The account client talks real HTTP to a scripted server.
#include "app/ui/screens/LoginPage.h"
#include "app/ui/screens/RegisterPage.h"

#include "app/account/Request.h"
#include "app/core/Global.h"
#include "tests/app/ui/screens/ScreenDialogs.h"
#include "tests/app/ui/screens/ScreenTestEnvironment.h"
#include "tests/fakes/ScriptableHttpServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace
{

// Drives the sign-in and registration pages by key and mouse, against a local server whose replies
// each test sets. build() puts a fresh page in the window, type() fills its fields by object name,
// and error() and control() read back what the page shows. A press sends a request only once the
// page's own checks pass, and the outcome arrives later through the event loop, so tests wait for
// a dialog or for the server's record. Replies have to be set before the press that leads to them.
class AccountFormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env.open();
        // The server has to listen before its base address is read for the client.
        ASSERT_TRUE(m_server.listen());
        Request::instance().setBaseAddress(QUrl(m_server.baseAddress()));
        m_env.window().show();
    }
    void TearDown() override
    {
        // The page is a child of the environment's window but owned here, so it has to go before
        // that window is closed; otherwise it could be deleted twice.
        m_form.reset();
        Request::instance().closeIdleConnections();
        m_env.close();
    }

    template <class Page> Page &build()
    {
        // The new page is complete before the assignment to m_form destroys the previous one. The
        // returned reference is good until the next build().
        auto page = std::make_unique<Page>(&m_env.window());
        Page &ref = *page;
        m_form = std::move(page);
        m_form->show();
        return ref;
    }

    QLineEdit *field(const char *name)
    {
        return m_form->findChild<QLineEdit *>(QString::fromLatin1(name) + QStringLiteral(".field"));
    }
    QString error(const char *name)
    {
        auto *label = m_form->findChild<QLabel *>(QString::fromLatin1(name) + QStringLiteral(".error"));
        // A missing or hidden label gives an empty text, so "" in the case tables means that no
        // error is shown.
        return label && label->isVisible() ? label->text() : QString();
    }
    template <class T = QPushButton> T *control(const char *name)
    {
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
    void type(const char *name, const char *text)
    {
        QLineEdit *edit = field(name);
        // Key clicks add to the present text, so the field is emptied first; this lets a test type
        // into the same field twice.
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(text));
    }
    // Lets the client's request, if any, reach the server.
    std::vector<ScriptableHttpServer::Received> sent(const QByteArray &path)
    {
        // Gives up after 500 ms without failing, so a test can also show that nothing was sent. It
        // returns at the first request, so a test that expects two has to wait for both by other
        // means.
        waitUntil([&] { return !m_server.receivedFor(path).empty(); }, 500ms);
        return m_server.receivedFor(path);
    }

    ScreenTestEnvironment m_env;
    ScriptableHttpServer m_server;
    // Declared last and so destroyed first, ahead of the environment that holds its parent window.
    std::unique_ptr<QWidget> m_form;
};

TEST_F(AccountFormsTest, LoginChecksBothFieldsOnlyWhenPressed)
{
    m_server.setReply("/m/api/login", {200, R"({"code":2,"msg":"x"})", 0ms, {}});
    // Each row leaves at least one field blank, so no row may reach the server; the single check
    // after the loop covers all three.
    const struct {
        const char *account;
        const char *password;
        const char *accountError;
        const char *passwordError;
    } cases[] = {
        {"", "", "请输入用户名、手机号或邮箱", "请输入密码"},
        {"li", "", "", "请输入密码"},
        {"", "secret", "请输入用户名、手机号或邮箱", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.account) + "/" + c.password);
        build<LoginPage>();
        type("login.account", c.account);
        type("login.password", c.password);
        // Typing alone shows nothing.
        EXPECT_TRUE(error("login.account").isEmpty());
        QTest::mouseClick(control("login.submit"), Qt::LeftButton);
        EXPECT_EQ(error("login.account"), QString::fromUtf8(c.accountError));
        EXPECT_EQ(error("login.password"), QString::fromUtf8(c.passwordError));
    }
    EXPECT_TRUE(sent("/m/api/login").empty());
}

TEST_F(AccountFormsTest, FailedLoginShowsTheServiceTextUnchangedAndKeepsTheInput)
{
    // The tag and the ampersand would change or vanish if the dialog treated the service's text as
    // markup.
    const QString text = QStringLiteral("账号或密码错误 <b>(2)</b> & 请重试");
    const nlohmann::json reply = {{"code", 2}, {"msg", text.toStdString()}};
    // The 200 ms delay holds the reply back while the busy bar and the second press are checked.
    m_server.setReply("/m/api/login", {200, QByteArray::fromStdString(reply.dump()), 200ms, {}});
    build<LoginPage>();
    type("login.account", "li");
    type("login.password", "wrong");
    QTest::mouseClick(control("login.submit"), Qt::LeftButton);
    // Busy while the request is under way, and a second press is not refused.
    EXPECT_TRUE(control<QProgressBar>("login.busy")->isVisible());
    EXPECT_TRUE(control("login.submit")->isEnabled());
    QTest::mouseClick(control("login.submit"), Qt::LeftButton);
    // Two presses make two requests, and each failure brings its own message. Both are closed in
    // turn before the bar is expected to be gone.
    ASSERT_TRUE(waitUntil([] { return !openDialogMessage().isEmpty(); }, 10s));
    EXPECT_EQ(openDialogMessage(), text);
    pressDialogButton(QStringLiteral("确定"));
    ASSERT_TRUE(waitUntil([] { return !openDialogMessage().isEmpty(); }, 10s));
    pressDialogButton(QStringLiteral("确定"));
    EXPECT_FALSE(control<QProgressBar>("login.busy")->isVisible());

    const auto requests = sent("/m/api/login");
    ASSERT_EQ(requests.size(), 2u);
    const auto body = nlohmann::json::parse(requests[0].body.toStdString());
    EXPECT_EQ(body.at("username"), "li");
    EXPECT_EQ(body.at("password"), "wrong");
    // A failed sign-in leaves no user behind, and both fields keep their text for another try.
    EXPECT_FALSE(Global::instance().user.has_value());
    EXPECT_EQ(field("login.account")->text(), QStringLiteral("li"));
    EXPECT_EQ(field("login.password")->text(), QStringLiteral("wrong"));
}

// A reply that is not the service's envelope still ends the request: the busy bar stops and a message says so.
TEST_F(AccountFormsTest, UnreadableRepliesStopTheBusyBarWithAMessage)
{
    // Presses the page's submit button and waits for the end of the request it sends.
    const auto submit = [this](const char *page) {
        const QString name = QString::fromLatin1(page);
        // The temporary from toLatin1() lives until the end of the full expression, long enough
        // for control() to use its characters.
        QTest::mouseClick(control((name + QStringLiteral(".submit")).toLatin1()), Qt::LeftButton);
        auto *busy = control<QProgressBar>((name + QStringLiteral(".busy")).toLatin1());
        // Visible even with a reply delay of 0 ms, because the reply is not handled until
        // waitUntil() runs the event loop.
        EXPECT_TRUE(busy->isVisible());
        ASSERT_TRUE(waitUntil([] { return !openDialogMessage().isEmpty(); }, 10s));
        EXPECT_EQ(openDialogMessage(), QStringLiteral("账号服务的回复无法识别"));
        pressDialogButton(QStringLiteral("确定"));
        EXPECT_FALSE(busy->isVisible());
    };
    // Two replies are valid JSON but not an object, and the third is no JSON at all. All come with
    // status 200, so the status alone cannot reveal the problem.
    for (const char *reply : {"null", "[1]", "<html>Bad gateway</html>"}) {
        SCOPED_TRACE(reply);
        m_server.setReply("/m/api/login", {200, reply, 0ms, {}});
        m_server.setReply("/m/api/register", {200, reply, 0ms, {}});
        build<LoginPage>();
        type("login.account", "li");
        type("login.password", "pw");
        submit("login");

        build<RegisterPage>();
        type("register.email", "li@example.com");
        type("register.password", "pw");
        type("register.confirmation", "pw");
        submit("register");
    }
    EXPECT_FALSE(Global::instance().user.has_value());
}

TEST_F(AccountFormsTest, RegistrationChecksAndSendsTheFourFields)
{
    m_server.setReply("/m/api/register", {200, R"({"code":0})", 0ms, {}});
    const char *badEmail = "请输入正确的邮箱地址";
    // The address needs a dot in its domain, so li@localhost is refused, and the passwords are
    // compared with case, so pw and pW differ. Only the last row passes every check.
    const struct {
        const char *userName;
        const char *email;
        const char *phone;
        const char *password;
        const char *confirmation;
        const char *emailError;
        const char *passwordError;
        const char *confirmationError;
    } cases[] = {
        {"", "", "", "", "", badEmail, "请输入密码", "请输入密码"},
        {"li", "li@localhost", "", "pw", "pw", badEmail, "", ""},
        {"li", "li@example.com", "", "pw", "pW", "", "", "2次输入的密码不一致"},
        // Blank user name and phone do not stop the request; the address may sit among other words.
        {"", "  mail li.wei@mail.example.com now ", "", "pw", "pw", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.email) + "/" + c.password + "/" + c.confirmation);
        build<RegisterPage>();
        type("register.userName", c.userName);
        type("register.email", c.email);
        type("register.phone", c.phone);
        type("register.password", c.password);
        type("register.confirmation", c.confirmation);
        QTest::mouseClick(control("register.submit"), Qt::LeftButton);
        EXPECT_EQ(error("register.email"), QString::fromUtf8(c.emailError));
        EXPECT_EQ(error("register.password"), QString::fromUtf8(c.passwordError));
        EXPECT_EQ(error("register.confirmation"), QString::fromUtf8(c.confirmationError));
    }
    const auto requests = sent("/m/api/register");
    // One request for four presses: the three refused rows sent nothing.
    ASSERT_EQ(requests.size(), 1u);
    const auto body = nlohmann::json::parse(requests[0].body.toStdString());
    EXPECT_EQ(body.at("userName"), "");
    // The address goes out just as typed, with the spaces and the words around it; the check only
    // looks for an address inside the text.
    EXPECT_EQ(body.at("email"), "  mail li.wei@mail.example.com now ");
    EXPECT_EQ(body.at("phoneNumber"), "");
    EXPECT_EQ(body.at("password"), "pw");
    // Registering does not sign the new account in.
    EXPECT_FALSE(Global::instance().user.has_value());
}

TEST_F(AccountFormsTest, EditedPasswordIsCheckedAgainAndTheEyeFlagIsShared)
{
    m_server.setReply("/m/api/register", {200, R"({"code":4,"msg":"邮箱已被使用"})", 0ms, {}});
    build<RegisterPage>();
    type("register.email", "li@example.com");
    type("register.password", "secret");
    type("register.confirmation", "secreT");
    QTest::mouseClick(control("register.submit"), Qt::LeftButton);
    EXPECT_EQ(error("register.confirmation"), QStringLiteral("2次输入的密码不一致"));

    // Only the first password is changed, to match the confirmation. The old mismatch text has to
    // go at the next press although the confirmation itself was not touched.
    type("register.password", "secreT");
    QTest::mouseClick(control("register.submit"), Qt::LeftButton);
    EXPECT_TRUE(error("register.confirmation").isEmpty());
    ASSERT_TRUE(waitUntil([] { return !openDialogMessage().isEmpty(); }, 10s));
    EXPECT_EQ(openDialogMessage(), QStringLiteral("邮箱已被使用"));
    pressDialogButton(QStringLiteral("确定"));

    // m_form holds a plain QWidget pointer; the cast is valid because the last build() made a
    // RegisterPage.
    auto *page = static_cast<RegisterPage *>(m_form.get());
    QLineEdit *password = field("register.password");
    QLineEdit *confirmation = field("register.confirmation");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(confirmation->echoMode(), QLineEdit::Password);
    const struct {
        // Either eye turns both fields. The third press uses the other eye and the fourth the
        // first one again; it hides the texts only if both eyes work on one flag, since with
        // separate flags it would show the password.
        const char *eye;
        QLineEdit::EchoMode mode;
    } presses[] = {{"register.password.eye", QLineEdit::Normal},
                   {"register.password.eye", QLineEdit::Password},
                   {"register.confirmation.eye", QLineEdit::Normal},
                   {"register.password.eye", QLineEdit::Password}};
    for (const auto &p : presses) {
        SCOPED_TRACE(p.eye);
        QTest::mouseClick(control<QToolButton>(p.eye), Qt::LeftButton);
        EXPECT_EQ(password->echoMode(), p.mode);
        EXPECT_EQ(confirmation->echoMode(), p.mode);
        EXPECT_EQ(page->passwordHidden(), p.mode == QLineEdit::Password);
    }
    EXPECT_FALSE(control<QToolButton>("register.password.eye")->accessibleName().isEmpty());
}

TEST_F(AccountFormsTest, LoginEyeFlipsThePasswordField)
{
    auto &page = build<LoginPage>();
    QLineEdit *password = field("login.password");
    EXPECT_TRUE(page.passwordHidden());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::mouseClick(control<QToolButton>("login.password.eye"), Qt::LeftButton);
    EXPECT_FALSE(page.passwordHidden());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    // The eye belongs to the password alone, so the account name stays readable throughout.
    EXPECT_EQ(field("login.account")->echoMode(), QLineEdit::Normal);
}

} // namespace
