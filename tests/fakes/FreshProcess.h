#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

// A test's own process as far as the application goes: every singleton dropped (Global, StorageManager,
// UserStore, NativeMethod, LocalMacMethod) and private XDG config and data folders, the
// environment as it was once the test ends. Declared first among a fixture's members, it is set up before
// and torn down after everything the test builds on the singletons.
//
//   FreshProcess m_process;                         // as a member, or on the stack of a test
//   StorageManager::instance().init();             // the folders are already in place
//   m_process.newRun();                             // "restart": fresh singletons over the same folders
class FreshProcess
{
public:
    FreshProcess();
    ~FreshProcess();

    FreshProcess(const FreshProcess &) = delete;
    FreshProcess &operator=(const FreshProcess &) = delete;

    bool isValid() const { return m_dir.isValid(); }

    // The private folder the XDG folders live in ("config", "data"), and paths below it.
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Points an XDG variable (or any) elsewhere for this test; restored with the others at the end.
    void setEnv(const char *name, const QByteArray &value);

    // Drops every singleton again, over the same folders: the next run of the application.
    static void newRun();

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::pair<bool, QByteArray>> m_saved; // name -> was set, value
};
