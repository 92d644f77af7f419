#pragma once

#include "app/core/Global.h"
#include "app/core/KeychainCredentialStore.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"
#include "app/i18n/MyLocalizations.h"
#include "tests/app/account/EventLoopWait.h"
#include "tests/fakes/FreshProcess.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The application's stores for one test: preferences and data files in a private folder, the real
// credential store under a service name of this process, so tests running side by side never share an
// entry, and the string tables loaded.
class AccountStores
{
public:
    void open()
    {
        ASSERT_TRUE(m_process.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_process.filePath("config"));
        FreshProcess::newRun();
        MyLocalizations::resetForTests();
        std::string error;
        ASSERT_TRUE(StorageManager::instance().init(&error)) << error;
        StorageManager::instance().setCredentialStore(std::make_unique<KeychainCredentialStore>(
            QStringLiteral("zelvora-account-tests-%1").arg(QCoreApplication::applicationPid()),
            std::chrono::seconds(5)));
        ASSERT_TRUE(MyLocalizations::instance().init(&error)) << error;
    }

    void close()
    {
        bool removed = false;
        StorageManager::instance().credentialStore().remove(
            UserStore::kTokenKey, [&removed](const CredentialStore::Outcome &) { removed = true; });
        waitUntil([&] { return removed; });
        FreshProcess::newRun();
        MyLocalizations::resetForTests();
    }

    // Puts a sign-in token into the credential store, as an earlier run would have.
    static void storeToken(const std::string &token)
    {
        bool done = false;
        StorageManager::instance().credentialStore().write(
            UserStore::kTokenKey, token, [&done](const CredentialStore::Outcome &) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

private:
    FreshProcess m_process;
};
