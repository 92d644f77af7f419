/*
 * Gives a test private XDG folders and fresh singletons. The constructor sets the variables before
 * it drops the singletons, and the destructor drops them while the variables still point at the
 * private folders, then restores the environment.
 */
#include "tests/fakes/FreshProcess.h"

#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/StorageManager.h"
#include "app/core/UserStore.h"

#include <QtGlobal>

FreshProcess::FreshProcess()
{
    setEnv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    setEnv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    newRun();
}

FreshProcess::~FreshProcess()
{
    newRun();
    for (const auto &[name, saved] : m_saved) {
        if (saved.first)
            qputenv(name.constData(), saved.second);
        else
            qunsetenv(name.constData());
    }
}

void FreshProcess::setEnv(const char *name, const QByteArray &value)
{
    // Only the first call for a name saves the old value, so setting a variable twice still
    // restores what the test started with.
    if (m_saved.find(name) == m_saved.end())
        m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    qputenv(name, value);
}

void FreshProcess::newRun()
{
    // The channels' users first, the records they write last, as a process ends.
    NativeMethod::resetForTests();
    LocalMacMethod::resetForTests();
    UserStore::resetForTests();
    StorageManager::resetForTests();
    Global::resetForTests();
}
