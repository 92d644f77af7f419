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
// without write access, a settings file that is not a regular file or cannot be read) the store still opens
// and the run goes on with the settings in memory, leaving the file as it is.
//
// Sizes: the settings this program writes come to a few kilobytes. A settings file larger than
// kMaxSettingsFileBytes, or one with a value longer than kMaxValueChars, is not this program's: it is moved
// aside (".too-large") and said so, and a value that long is never stored.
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

    static constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;
    static constexpr qsizetype kMaxValueChars = 256 * 1024;
    // LocalStorage.json holds "{}"; its content is never read.
    static constexpr qint64 kMaxLocalStorageBytes = 1024 * 1024;
    // How long a staged file of a save is left alone by the start-up clean-up (another run may be saving).
    static constexpr std::int64_t kStaleLeftoverMs = 10 * 60 * 1000;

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
    // this run and the file keeps what it had, except for a value longer than kMaxValueChars, which is
    // refused (said, and not held).
    bool setString(const std::string &key, const std::string &value);
    bool remove(const std::string &key);

    // The installation's serial number: the text under "serialNumber"; when there is none or it is empty,
    // the current time in whole milliseconds since the epoch is stored there and returned. Looked for again
    // in the file, under a lock, before one is made: another run on the same home may have stored one since
    // this one started.
    using NowMs = std::function<std::int64_t()>;
    std::string serialNumber(const NowMs &nowMs = {});

    // The credential store for the sign-in token; a KeychainCredentialStore under the default service name
    // unless another one was set (tests set one with their own service name).
    CredentialStore &credentialStore();
    void setCredentialStore(std::unique_ptr<CredentialStore> store);

    QString settingsPath() const;
    // What was wrong with the settings file init() found, when it had to be set aside or some of its values
    // dropped (the store then started without them); empty when it was read whole or was not there.
    QString damagedAtStart() const;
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
    // The settings file is not one this run may replace (not a regular file, or unreadable).
    bool m_leaveFile = false;
    QString m_settingsPath;
    QVariantMap m_values;
    QString m_localStoragePath;
    QString m_damagedAtStart;
    std::unique_ptr<CredentialStore> m_credentials;
};
