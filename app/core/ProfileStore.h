#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Profile.h"

// This computer's profile (Profile) in and out: export to a file the user names, import from one, and the
// dated backups kept beside the settings file ("profile-backup-20261218T062104Z.json", at most five, the
// oldest dropped). A backup is taken of the stored configuration at every start that read it whole and of
// what runs before an import or a restore replaces it; an identical newest backup is not taken again.
// Files are written through FileSaver (whole or not at all, 0600); backups are read without following a
// symbolic link. Works on Global and the preferences store, on the event loop.
class ProfileStore
{
public:
    static constexpr int kKeptBackups = 5;

    // UTC wall time; the system's clock when empty.
    using Clock = std::function<QDateTime()>;
    explicit ProfileStore(Clock clock = {});

    // The configuration in memory and the preferences as stored now.
    Profile current() const;

    // Makes `profile` the configuration and preferences of this computer: what runs is backed up first
    // (unless `backUpFirst` is false), then Global's config is replaced and saved and the preferences are
    // stored. False, with the reason in `error`, when the backup could not be written (nothing is changed
    // then) or the settings could not be saved (the profile then runs, for this run only).
    bool adopt(const Profile &profile, std::string *error = nullptr, bool backUpFirst = true);

    // Writes current() to `path`. False with the reason.
    bool exportTo(const QString &path, std::string *error = nullptr) const;
    // Reads and checks a profile file; none, with the reason, when it is not one this version can use.
    static std::optional<Profile> readFile(const QString &path, std::string *error = nullptr,
                                           bool followLinks = true);

    struct Backup {
        // 1 is the newest.
        int number = 0;
        QString path;
        QDateTime saved;
        std::int64_t size = 0;
        // It reads as a profile this version can use.
        bool good = false;
    };
    // Beside the settings file.
    QString backupFolder() const;
    // Newest first.
    std::vector<Backup> backups() const;
    // Keeps `profile` as the newest backup, unless the newest already holds the same settings; the backups
    // beyond the five newest are removed.
    bool backUp(const Profile &profile, std::string *error = nullptr) const;
    // Adopts backup `number` (as backups() numbers them). `unusable` (if given) tells a number without a
    // backup or a backup that does not read as a profile (nothing was changed then) from a failed adopt().
    bool restore(int number, std::string *error = nullptr, bool *unusable = nullptr);

    // After the stored configuration was read at start-up (loadConfig): a settings file that had to be set
    // aside, or a configuration text of which nothing could be used, is replaced by the newest good backup,
    // and one log line says so; a configuration read whole is backed up. `loaded` and `unreadable` are
    // loadConfig's answers.
    void atStartup(bool loaded, bool unreadable);

    // The list as `zelvora config backups` prints it: "N  date  size bytes", one line each.
    static std::string listText(const std::vector<Backup> &backups);

private:
    QDateTime now() const;

    Clock m_clock;
};
