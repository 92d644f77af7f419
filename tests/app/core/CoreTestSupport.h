#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/core/Global.h"
#include "app/core/KeychainCredentialStore.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"
#include "tests/app/core/FullDisk.h"
#include "tests/fakes/FreshProcess.h"

namespace coretest
{

// Credential-store jobs answer on the event loop; spin it until `done` holds (false on a stuck store).
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Keychain entries of the tests live under their own service, never the application's.
inline constexpr const char *kTestService = "zelvora-core-tests";

// The service of this test process: tests run as parallel processes over one keyring, and one test's
// clean-up must not remove another's token.
inline QString testService()
{
    return QStringLiteral("%1-%2")
        .arg(QString::fromLatin1(kTestService))
        .arg(QCoreApplication::applicationPid());
}

// A private preferences folder and data folder per test; "runs" of the application are simulated by
// dropping every singleton and opening the same folders again.
class StoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_process.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_process.filePath("config"));
        LogUtil::setSink([this](const std::string &line) { m_log.push_back(line); });
        newRun();
    }

    void TearDown() override
    {
        bool removed = false;
        StorageManager::instance().credentialStore().remove(
            UserStore::kTokenKey, [&](const CredentialStore::Outcome &) { removed = true; });
        spinUntil([&] { return removed; });
        LogUtil::setSink({});
        resetSingletons();
    }

    static void resetSingletons()
    {
        FreshProcess::newRun();
    }

    // A fresh process as far as the application state goes, over the same folders.
    void newRun(std::unique_ptr<CredentialStore> credentials = {})
    {
        resetSingletons();
        std::string error;
        ASSERT_TRUE(StorageManager::instance().init(&error)) << error;
        StorageManager::instance().setCredentialStore(
            credentials ? std::move(credentials) : std::make_unique<KeychainCredentialStore>(testService()));
        m_log.clear();
    }

    FreshProcess m_process;
    std::vector<std::string> m_log;
};

} // namespace coretest
