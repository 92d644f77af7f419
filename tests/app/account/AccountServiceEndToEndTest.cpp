// The account client against the reference account service, both real: HTTP on loopback, SQLite storage.
#include "app/account/Account.h"
#include "app/account/Request.h"
#include "app/account/UserRefresh.h"

#include "app/core/Global.h"
#include "app/core/KeychainCredentialStore.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"
#include "app/i18n/MyLocalizations.h"
#include "server/Crypto.h"
#include "server/Service.h"
#include "server/SqliteStorage.h"
#include "tests/app/account/AccountStores.h"
#include "tests/app/account/EventLoopWait.h"
#include "tests/fakes/ScriptableHttpServer.h"
#include "tests/fakes/TestCertificate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace
{

// What one account call reported. If the callback never came, calls stays 0 and ok stays false.
struct Result {
    int calls = 0;
    bool ok = false;
    QString message;
};

// Gives each test its own database in a temporary directory and its own running service, and
// points the shared Request object at it. Request and Global are process-wide, so a test that
// changes the base address or the user changes them for all later steps.
class AccountServiceEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_stores.open();
        std::string error;
        LogUtil::setSink([](const std::string &) {});

        ASSERT_TRUE(m_dir.isValid());
        m_storage = std::make_unique<server::SqliteStorage>(m_dir.filePath("accounts.db").toStdString());
        server::ServiceOptions options;
        // Port 0 lets the system pick a free port, so the base address can only be built after
        // start() has succeeded.
        options.port = 0;
        options.threads = 2;
        // The lowest hashing cost keeps registering and signing in quick.
        options.account.passwordCost = server::PasswordCost::minimum();
        options.log = [](const std::string &) {};
        m_service = std::make_unique<server::Service>(*m_storage, options);
        ASSERT_TRUE(m_service->start(&error)) << error;

        Request::instance().setBaseAddress(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_service->port())));
        // Shorter than the 15 s waits below, so a stalled request can report its failure before
        // the test gives up on it.
        Request::instance().setDeadline(5s);
    }

    void TearDown() override
    {
        // The service waits for idle kept-alive connections when it stops.
        Request::instance().closeIdleConnections();
        drainEvents();
        // TearDown also runs when an assertion in SetUp has failed, and the service may not exist
        // yet.
        if (m_service)
            m_service->stop();
        LogUtil::setSink({});
        m_stores.close();
    }

    // Turns an asynchronous account call into a blocking one: starts it with a recording callback,
    // then waits up to 15 s for that callback.
    Result call(const std::function<void(Account::Done)> &start)
    {
        // Shared with the callback, so one that arrives after the wait has timed out still writes
        // to live memory.
        auto result = std::make_shared<Result>();
        start([result](bool ok, const QString &message) {
            ++result->calls;
            result->ok = ok;
            result->message = message;
        });
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(waitUntil([&] { return result->calls > 0; }, 15s));
        return *result;
    }

    // Members are destroyed in reverse order: the service goes before the storage it refers to,
    // and the storage before the directory that holds its database.
    AccountStores m_stores;
    QTemporaryDir m_dir;
    std::unique_ptr<server::SqliteStorage> m_storage;
    std::unique_ptr<server::Service> m_service;
};

// Follows one account through its whole life against the service. The steps build on each other,
// so the preconditions use ASSERT and stop the test early.
TEST_F(AccountServiceEndToEndTest, RegisterSignInRefreshUploadAndDownload)
{
    const Result registered = call([](Account::Done done) {
        Account::registerUser("li", "li.wei@example.com", "13800000000", "correct horse", std::move(done));
    });
    ASSERT_TRUE(registered.ok) << registered.message.toStdString();
    // Registering alone does not sign the user in.
    EXPECT_FALSE(Global::instance().user.has_value());

    // A wrong password must give a message and leave no user behind.
    const Result wrong =
        call([](Account::Done done) { Account::login("li", "wrong horse", std::move(done)); });
    EXPECT_FALSE(wrong.ok);
    EXPECT_FALSE(wrong.message.isEmpty());
    EXPECT_FALSE(Global::instance().user.has_value());

    const Result signedIn =
        call([](Account::Done done) { Account::login("li", "correct horse", std::move(done)); });
    ASSERT_TRUE(signedIn.ok) << signedIn.message.toStdString();
    ASSERT_TRUE(Global::instance().user.has_value());
    // Kept to show further down that a refresh does not replace the token.
    const std::optional<std::string> token = Global::instance().user->token;
    ASSERT_TRUE(Global::instance().user->hasToken());
    EXPECT_EQ(Global::instance().user->userName, "li");
    // Checked before the right is granted, so the 1 seen after the refresh must have come from the
    // service.
    EXPECT_NE(Global::instance().user->control, 1);

    // The service's administrator grants the advanced settings; a refresh brings the right over.
    ASSERT_TRUE(m_storage->setControl("li", 1));
    // The callback carries no outcome, so success is judged from the user's fields afterwards.
    bool refreshed = false;
    Util::loadUserInfo([&refreshed] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }, 15s));
    EXPECT_EQ(Global::instance().user->control, 1);
    EXPECT_EQ(Global::instance().user->token, token);

    Global::instance().config.langCode = "en";
    Global::instance().config.schemeIndex = 2;
    Global::instance().config.diffCtl = std::make_shared<std::vector<int>>(std::vector<int>{3, 4, 5, 6, 7});
    const Result uploaded = call([](Account::Done done) { Account::uploadConfig(std::move(done)); });
    ASSERT_TRUE(uploaded.ok) << uploaded.message.toStdString();
    EXPECT_EQ(uploaded.message, "Upload complete");

    // Clears the local settings, so the values checked below can only have come from the download.
    Global::instance().config = Config{};
    const Result downloaded = call([](Account::Done done) { Account::downloadConfig(std::move(done)); });
    ASSERT_TRUE(downloaded.ok) << downloaded.message.toStdString();
    const Config &config = Global::instance().config;
    EXPECT_EQ(config.langCode, "en");
    EXPECT_EQ(config.schemeIndex, 2);
    // The list is held by pointer and may be absent, so this check has to precede the dereference.
    ASSERT_TRUE(config.diffCtl);
    EXPECT_EQ(*config.diffCtl, (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(downloaded.message, "Sync complete");
}

// Checks both ends of signing out: the service forgets the token, and a later request that
// presents the old token is refused.
TEST_F(AccountServiceEndToEndTest, SignOutEndsTheSessionOnTheService)
{
    ASSERT_TRUE(call([](Account::Done done) {
                    Account::registerUser("li", "li.wei@example.com", "", "correct horse", std::move(done));
                }).ok);
    ASSERT_TRUE(call([](Account::Done done) { Account::login("li", "correct horse", std::move(done)); }).ok);
    // A copy, because the global user is cleared below while its token is still needed.
    const User signedIn = *Global::instance().user;
    ASSERT_TRUE(signedIn.hasToken());

    // Sent for effect; the local sign-out right after it must not change what it carries.
    Account::logout();
    Global::instance().user.reset();
    // The storage looks tokens up by digest, so the plain token is hashed first. Polling is needed
    // because logout() offers no callback to wait for.
    ASSERT_TRUE(waitUntil(
        [&] { return !m_storage->findToken(server::Crypto::tokenDigest(*signedIn.token)).has_value(); }, 15s))
        << "the token still works on the service";

    // Signed out, nothing is sent at all.
    Account::logout();
    // Puts the old user back, so the client again holds the token that has ended.
    Global::instance().user = signedIn;
    const Result refresh = call([](Account::Done done) { Account::downloadConfig(std::move(done)); });
    EXPECT_FALSE(refresh.ok);
    // Either language is accepted, as the test does not set one.
    EXPECT_TRUE(refresh.message == QStringLiteral("登录无效，请重新登录") ||
                refresh.message == QStringLiteral("Your sign-in is not valid, please sign in again"))
        << refresh.message.toStdString();
}

// Runs a second service with HTTPS and a freshly written certificate beside the fixture's plain
// one, on the same storage.
TEST_F(AccountServiceEndToEndTest, HttpsCertificatesAreVerified)
{
    const std::string cert = m_dir.filePath("cert.pem").toStdString();
    const std::string key = m_dir.filePath("key.pem").toStdString();
    writeCertificate(cert, key);
    server::ServiceOptions options;
    options.port = 0;
    options.threads = 2;
    options.certFile = cert;
    options.keyFile = key;
    options.log = [](const std::string &) {};
    server::Service tlsService(*m_storage, options);
    std::string error;
    ASSERT_TRUE(tlsService.start(&error)) << error;
    Request::instance().setBaseAddress(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(tlsService.port())));

    // A certificate nobody vouches for: the request fails before any account data leaves.
    const Result untrusted =
        call([](Account::Done done) { Account::login("li", "correct horse", std::move(done)); });
    EXPECT_FALSE(untrusted.ok);
    // No account was registered, so a failed sign-in alone would prove little. The exact message
    // shows that the secure connection was the cause.
    EXPECT_EQ(untrusted.message, QStringLiteral("无法与账号服务建立安全连接")) << untrusted.message.toStdString();
    EXPECT_FALSE(Global::instance().user.has_value());

    // The same order as in TearDown, needed here because the fixture stops only its own service.
    Request::instance().closeIdleConnections();
    drainEvents();
    tlsService.stop();
}

// No user is signed in, so the request must be turned down by the service.
TEST_F(AccountServiceEndToEndTest, SignedOutRequestsAreRefusedByTheService)
{
    const Result result = call([](Account::Done done) { Account::downloadConfig(std::move(done)); });
    EXPECT_FALSE(result.ok);
    // The service's own answer, not a connection that failed.
    EXPECT_TRUE(result.message == QStringLiteral("请先登录") ||
                result.message == QStringLiteral("Please sign in first"))
        << result.message.toStdString();
}

// Checks that neither a password nor a token follows a redirect to another port. Each half sends a
// request to the front server and compares its outcome with what the real service knows.
TEST_F(AccountServiceEndToEndTest, RedirectToAnotherServerIsNotFollowed)
{
    // A server in front of the service sends every request on to it: same host, another port.
    ScriptableHttpServer front;
    ASSERT_TRUE(front.listen());
    const QByteArray target = QStringLiteral("http://127.0.0.1:%1").arg(m_service->port()).toUtf8();
    // Status 307 asks the client to repeat the same method and body at the new location, so
    // following it would hand over the password.
    for (const char *path : {"/m/api/register", "/m/api/login"})
        front.setReply(path, {307, "", 0ms, {{"Location", target + path}}});
    Request::instance().setBaseAddress(QUrl(front.baseAddress()));

    const Result registered = call([](Account::Done done) {
        Account::registerUser("li", "li.wei@example.com", "13800000000", "correct horse", std::move(done));
    });
    EXPECT_FALSE(registered.ok);
    EXPECT_TRUE(registered.message.contains(QStringLiteral("转向了另一台服务器")))
        << registered.message.toStdString();
    // The message must name the port the redirect pointed to.
    EXPECT_TRUE(registered.message.contains(QString::number(m_service->port())))
        << registered.message.toStdString();

    // The password never reached the service: the account does not exist there.
    Request::instance().setBaseAddress(QUrl(QString::fromUtf8(target)));
    // Asks the service directly. These credentials would be accepted if the registration had got
    // through.
    const Result signedIn =
        call([](Account::Done done) { Account::login("li", "correct horse", std::move(done)); });
    EXPECT_FALSE(signedIn.ok);
    EXPECT_FALSE(Global::instance().user.has_value());
    // Exactly one request reached the front server, so the failure above came from the redirect
    // and not from an unreachable server.
    ASSERT_EQ(front.receivedFor("/m/api/register").size(), 1u) << "the front server got the request";

    // A signed-in account's token does not travel either.
    Request::instance().setBaseAddress(QUrl(QString::fromUtf8(target)));
    // Registers the same name directly this time, which also shows that the redirected attempt
    // left nothing behind.
    ASSERT_TRUE(call([](Account::Done done) {
                    Account::registerUser("li", "li.wei@example.com", "13800000000", "correct horse",
                                          std::move(done));
                }).ok);
    ASSERT_TRUE(call([](Account::Done done) { Account::login("li", "correct horse", std::move(done)); }).ok);
    front.setReply("/m/api/download_config",
                   {307, "", 0ms, {{"Location", target + "/m/api/download_config"}}});
    // Switched only after signing in, so the download goes to the front server with a valid
    // session.
    Request::instance().setBaseAddress(QUrl(front.baseAddress()));
    const Result download = call([](Account::Done done) { Account::downloadConfig(std::move(done)); });
    EXPECT_FALSE(download.ok);
    EXPECT_TRUE(download.message.contains(QStringLiteral("另一台服务器")))
        << download.message.toStdString();

    // The front server is local to this test and gone before TearDown, so its connections are
    // closed here.
    Request::instance().closeIdleConnections();
    drainEvents();
}

} // namespace
