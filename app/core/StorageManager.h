#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QVariantMap>

#include "app/core/CredentialStore.h"

// Holds the application's stores: the key-value preferences store (QSettings, INI file in the user's
// configuration folder; keys "KConfig", "KUser", "serialNumber") and the JSON file store "LocalStorage"
// (a file in the application data folder holding {} when new; nothing is stored in it). Also holds the
// credential store for the sign-in token. One instance, created on first use; used from the event loop.
//
// The settings live in memory and every change writes the file whole (FileSaver): a save that fails keeps
// the old file, is logged and fires SaveFailedEvent. Where the settings cannot be written at all (a folder
// without write access) the store still opens and the run goes on with the settings in memory.
class StorageManager
{
public:
    static constexpr const char *kConfigKey = "KConfig";
    static constexpr const char *kUserKey = "KUser";
    static constexpr const char *kSerialNumberKey = "serialNumber";
    // Where a stored "KConfig" or "KUser" text that could not be read whole is kept before anything
    // overwrites it.
    static constexpr const char *kConfigBackupKey = "KConfigBackup";
    static constexpr const char *kUserBackupKey = "KUserBackup";

    static StorageManager &instance();

    // Drops the instance (and its stores) so the next instance() starts unopened. For tests only.
    static void resetForTests();

    ~StorageManager();

    // Opens both stores. False, with the reason in `error`, when either cannot be read or created; a
    // preferences store that cannot be written is no failure (see isWritable()).
    bool init(std::string *error = nullptr);
    bool isReady() const;
    // False when the preferences folder could not be written at start-up: changes last this run only.
    bool isWritable() const;

    // The text stored under key, or none. Also none before init().
    std::optional<std::string> getString(const std::string &key) const;
    // Stores value under key; true once it reached the backing file. On false the value is still held for
    // this run and the file keeps what it had.
    bool setString(const std::string &key, const std::string &value);
    bool remove(const std::string &key);

    // The installation's serial number: the text under "serialNumber"; when there is none or it is empty,
    // the current time in whole milliseconds since the epoch is stored there and returned.
    using NowMs = std::function<std::int64_t()>;
    std::string serialNumber(const NowMs &nowMs = {});

    // The credential store for the sign-in token; a KeychainCredentialStore under the default service name
    // unless another one was set (tests set one with their own service name).
    CredentialStore &credentialStore();
    void setCredentialStore(std::unique_ptr<CredentialStore> store);

    QString settingsPath() const;
    QString localStoragePath() const;

private:
    StorageManager();
    friend struct std::default_delete<StorageManager>;
    static std::unique_ptr<StorageManager> &slot();

    // Writes every value to the preferences file; false with the reason in `why`.
    bool writeSettings(QString *why) const;
    bool save();

    bool m_ready = false;
    bool m_writable = false;
    QString m_settingsPath;
    QVariantMap m_values;
    QString m_localStoragePath;
    std::unique_ptr<CredentialStore> m_credentials;
};
