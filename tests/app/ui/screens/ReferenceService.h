/*
 * Runs a real account service inside the test process and drives it through the application's own
 * account client. start() builds the storage, then the service on top of it, and last points the
 * shared Request at the port the service got, so registerAccount() and signIn() need start()
 * first. Both helpers turn a callback into a blocking wait, while stop() also works when start()
 * was never called.
 */
#pragma once

#include "app/account/Account.h"
#include "app/account/Request.h"
#include "server/Service.h"
#include "server/SqliteStorage.h"
#include "tests/app/account/EventLoopWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

// The reference account service in the test's process on a free loopback port, with the shared account
// client pointed at it.
class ReferenceService
{
public:
    void start()
    {
        ASSERT_TRUE(m_dir.isValid());
        m_storage = std::make_unique<server::SqliteStorage>(m_dir.filePath("accounts.db").toStdString());
        server::ServiceOptions options;
        // Port 0 lets the system choose; the number is read back through port() once the service
        // has started.
        options.port = 0;
        options.threads = 2;
        options.account.passwordCost = server::PasswordCost::minimum();
        options.log = [](const std::string &) {};
        m_service = std::make_unique<server::Service>(*m_storage, options);
        std::string error;
        ASSERT_TRUE(m_service->start(&error)) << error;
        Request::instance().setBaseAddress(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_service->port())));
        // Shorter than the helpers' 15 s wait, so a request that times out can still report its
        // error text there.
        Request::instance().setDeadline(std::chrono::seconds(5));
    }

    void stop()
    {
        // The service waits for idle kept-alive connections when it stops.
        Request::instance().closeIdleConnections();
        drainEvents();
        if (m_service)
            m_service->stop();
        m_service.reset();
    }

    // Creates an account through the service's own registration.
    static void registerAccount(const QString &name, const QString &email, const QString &password)
    {
        bool done = false;
        bool ok = false;
        QString message;
        Account::registerUser(name, email, QString(), password, [&](bool success, const QString &text) {
            done = true;
            ok = success;
            message = text;
        });
        // done is separate from ok, so a refusal ends the wait at once and the next line prints
        // the service's text.
        ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(15)));
        ASSERT_TRUE(ok) << message.toStdString();
    }

    static void signIn(const QString &account, const QString &password)
    {
        bool done = false;
        bool ok = false;
        QString message;
        Account::login(account, password, [&](bool success, const QString &text) {
            done = true;
            ok = success;
            message = text;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(15)));
        ASSERT_TRUE(ok) << message.toStdString();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<server::SqliteStorage> m_storage;
    std::unique_ptr<server::Service> m_service;
};
