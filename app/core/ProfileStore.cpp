/*
 * Captures the running configuration as a profile, puts a profile into use, and keeps dated
 * backups beside the settings file. Files come in through readFile, which checks them in full, and
 * take effect through adopt, which changes the shared configuration, stores the preferences and
 * fires the redraw events. Backups are found by file name alone: backups() lists and numbers them
 * afresh on each call, and backUp, restore and atStartup work from that list. A number is
 * therefore valid only until the next backup is written or removed.
 */
#include "app/core/ProfileStore.h"

#include "app/core/Alert.h"
#include "app/core/AlertPreferences.h"
#include "app/core/EventBus.h"
#include "app/core/FileSaver.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/RegularFile.h"
#include "app/core/SleepSettings.h"
#include "app/core/StorageManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace
{

constexpr const char *kBackupPrefix = "profile-backup-";
constexpr const char *kStampFormat = "yyyyMMdd'T'HHmmss'Z'";

// The first capture is the UTC stamp, the second the optional sequence number:
// "profile-backup-20261218T062104Z-2.json" gives "20261218T062104Z" and "2".
const QRegularExpression &backupName()
{
    static const QRegularExpression pattern(
        QStringLiteral("^profile-backup-(\\d{8}T\\d{6}Z)(?:-(\\d{1,3}))?\\.json$"));
    return pattern;
}

bool fail(std::string *error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// Nothing at all in the path's place, not even a dangling link.
bool nothingAt(const QString &path)
{
    struct stat st {};
    // lstat looks at a link itself, not its target. Any error but ENOENT, such as a folder that
    // may not be searched, counts as a name that is taken.
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

// A backup as its file name describes it, before the content is read.
struct Found {
    QString path;
    QDateTime saved;
    int sequence = 0;
};

} // namespace

ProfileStore::ProfileStore(Clock clock) : m_clock(std::move(clock)) {}

QDateTime ProfileStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

Profile ProfileStore::current() const
{
    Profile profile;
    profile.config = Global::instance().config;
    // Every alert gets an entry here, on or off, while a profile read from a file may name only
    // some.
    for (const Alert alert : kAlerts)
        profile.preferences.alerts[alertName(alert)] = AlertPreferences::enabled(alert);
    profile.preferences.waterThreshold = AlertPreferences::waterThreshold();
    profile.preferences.standbyOnSleep = SleepSettings::standbyOnSleep();
    profile.saved = now().toUTC().toString(Qt::ISODate).toStdString();
    return profile;
}

bool ProfileStore::adopt(const Profile &profile, std::string *error, bool backUpFirst)
{
    if (backUpFirst) {
        std::string why;
        // An identical newest backup counts as success here, so adopting twice does not fail or
        // pile up copies.
        if (!backUp(current(), &why))
            return fail(error, "the configuration now in use could not be backed up (" + why +
                                   "); nothing was changed");
    }
    Global &global = Global::instance();
    // Both comparisons must come before the assignment below, after which the two records would be
    // equal.
    const bool languageChanged = global.config.langCode != profile.config.langCode;
    const bool fontChanged = global.config.fontCode != profile.config.fontCode;
    global.config = profile.config;
    // A failed save does not stop here: the profile is already in use, so the preferences and the
    // redraw must still follow. The result is reported at the end.
    bool saved = global.saveConfig();
    for (const Alert alert : kAlerts) {
        // An alert the profile does not name keeps its switch, and the setter is called only for a
        // real change.
        const auto found = profile.preferences.alerts.find(alertName(alert));
        if (found != profile.preferences.alerts.end() && found->second != AlertPreferences::enabled(alert))
            AlertPreferences::setEnabled(alert, found->second);
    }
    if (profile.preferences.waterThreshold &&
        *profile.preferences.waterThreshold != AlertPreferences::waterThreshold())
        AlertPreferences::setWaterThreshold(*profile.preferences.waterThreshold);
    if (profile.preferences.standbyOnSleep &&
        *profile.preferences.standbyOnSleep != SleepSettings::standbyOnSleep())
        SleepSettings::setStandbyOnSleep(*profile.preferences.standbyOnSleep);
    // The screens built from here on read the new record; the ones shown now redraw on these.
    if (languageChanged)
        eventBus().fire(LangChangeEvent{});
    if (fontChanged)
        eventBus().fire(FontChangeEvent{});
    eventBus().fire(UpdateBottomBarEvent{});
    saved = saved && StorageManager::instance().isWritable();
    if (!saved)
        return fail(error, "the configuration is in use, but the settings could not be saved; it lasts this "
                           "run only");
    return true;
}

bool ProfileStore::exportTo(const QString &path, std::string *error) const
{
    QString why;
    if (!FileSaver::save(path, QByteArray::fromStdString(current().toText()), &why))
        return fail(error, path.toStdString() + " not written: " + why.toStdString());
    return true;
}

std::optional<Profile> ProfileStore::readFile(const QString &path, std::string *error, bool followLinks)
{
    // The limit is the one fromText applies, so a file too large for a profile is refused before
    // its content is held in memory.
    const RegularFile file = RegularFile::read(path, Profile::kMaxBytes, followLinks);
    switch (file.state) {
    case RegularFile::Absent:
        fail(error, path.toStdString() + ": no such file");
        return std::nullopt;
    case RegularFile::TooLarge:
        fail(error, path.toStdString() + ": not a Zelvora profile: larger than " +
                        std::to_string(Profile::kMaxBytes) + " bytes");
        return std::nullopt;
    case RegularFile::NotRegular:
    case RegularFile::Unreadable:
        fail(error, path.toStdString() + ": cannot be read (" + file.why.toStdString() + ")");
        return std::nullopt;
    case RegularFile::Read:
        break;
    }
    std::string why;
    auto profile = Profile::fromText(file.bytes.toStdString(), &why);
    if (!profile)
        fail(error, path.toStdString() + ": " + why);
    return profile;
}

QString ProfileStore::backupFolder() const
{
    return QFileInfo(StorageManager::instance().settingsPath()).absolutePath();
}

std::vector<ProfileStore::Backup> ProfileStore::backups() const
{
    std::vector<Found> found;
    const QDir folder(backupFolder());
    // No settings path means no backup folder, so the list is empty and no other folder is
    // searched.
    if (StorageManager::instance().settingsPath().isEmpty())
        return {};
    // The wildcard only narrows the listing; backupName() decides. System adds dangling links and
    // special files, which then show up as backups that are not good.
    const QStringList names = folder.entryList({QString::fromLatin1(kBackupPrefix) + u'*'},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const auto match = backupName().match(name);
        if (!match.hasMatch())
            continue;
        // The Z in the format is a quoted letter, so the text is parsed as local time. setTimeZone
        // then relabels it as UTC without shifting the clock reading.
        QDateTime saved = QDateTime::fromString(match.captured(1), QString::fromLatin1(kStampFormat));
        saved.setTimeZone(QTimeZone::utc());
        // Digits can match the pattern and still be no date, such as month 13. Such a file is not
        // listed, so it is not removed either.
        if (!saved.isValid())
            continue;
        found.push_back({folder.filePath(name), saved, match.captured(2).toInt()});
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        // Within one second the higher sequence is newer: "-3", "-2", then the plain name, whose
        // missing capture converts to 0.
        return a.saved != b.saved ? a.saved > b.saved : a.sequence > b.sequence;
    });
    std::vector<Backup> out;
    int number = 0;
    for (const Found &f : found) {
        Backup backup;
        backup.number = ++number;
        backup.path = f.path;
        backup.saved = f.saved;
        struct stat st {};
        if (::lstat(QFile::encodeName(f.path).constData(), &st) == 0)
            backup.size = std::int64_t(st.st_size);
        // The file is read and parsed in full, so each call to backups() costs a read of every
        // backup listed.
        backup.good = readFile(f.path, nullptr, false).has_value();
        out.push_back(std::move(backup));
    }
    return out;
}

bool ProfileStore::backUp(const Profile &profile, std::string *error) const
{
    if (StorageManager::instance().settingsPath().isEmpty())
        return fail(error, "the settings are not open");
    std::vector<Backup> kept = backups();
    // Only the newest backup is compared: settings that go from A to B and back to A give three
    // backups. A newest one that is not good never prevents a new one.
    if (!kept.empty() && kept.front().good) {
        const auto newest = readFile(kept.front().path, nullptr, false);
        if (newest && newest->sameSettings(profile))
            return true;
    }
    const QDateTime stamp = now().toUTC();
    const QString base = QString::fromLatin1(kBackupPrefix) + stamp.toString(QString::fromLatin1(kStampFormat));
    const QDir folder(backupFolder());
    QString path = folder.filePath(base + QStringLiteral(".json"));
    // Two backups in one second get a sequence number; a name taken by anything at all is never written over.
    for (int sequence = 2; !nothingAt(path); ++sequence) {
        if (sequence > 999)
            return fail(error, "no free backup name in " + folder.path().toStdString());
        path = folder.filePath(base + QStringLiteral("-%1.json").arg(sequence));
    }
    Profile dated = profile;
    // The date inside the file is set from the same stamp as its name, so the two agree.
    dated.saved = stamp.toString(Qt::ISODate).toStdString();
    QString why;
    if (!FileSaver::save(path, QByteArray::fromStdString(dated.toText()), &why))
        return fail(error, path.toStdString() + " not written: " + why.toStdString());
    kept = backups();
    // The list was read again to include the new file. With six backups, index 5, the oldest, is
    // removed; damaged ones count too. A failed removal does not fail the backup.
    for (std::size_t i = kKeptBackups; i < kept.size(); ++i)
        QFile::remove(kept[i].path);
    return true;
}

bool ProfileStore::restore(int number, std::string *error, bool *unusable)
{
    // Set first so that both early returns report it, and cleared just before adopt(), whose
    // failures are of the other kind.
    if (unusable)
        *unusable = true;
    const std::vector<Backup> kept = backups();
    // The check also keeps a zero or negative number from becoming a huge index in the cast below.
    if (number < 1 || number > int(kept.size()))
        return fail(error, kept.empty() ? std::string("there are no backups")
                                        : "there is no backup " + std::to_string(number) + " (1 to " +
                                              std::to_string(kept.size()) + ")");
    std::string why;
    const auto profile = readFile(kept[std::size_t(number - 1)].path, &why, false);
    if (!profile)
        return fail(error, "backup " + std::to_string(number) + " cannot be used: " + why);
    if (unusable)
        *unusable = false;
    // adopt() takes a backup first and may thereby remove the file just read, as when the fifth of
    // five is restored. The profile is already in memory, so that does no harm.
    return adopt(*profile, error);
}

void ProfileStore::atStartup(bool loaded, bool unreadable)
{
    StorageManager &storage = StorageManager::instance();
    const QString damaged = storage.damagedAtStart();
    // A damaged settings file alone is not enough: if a configuration text is still found in the
    // store, no restore takes place.
    const bool configLost = unreadable || (!damaged.isEmpty() && !storage.getString(StorageManager::kConfigKey));
    if (configLost) {
        const std::string why = unreadable ? std::string("the stored configuration could not be read")
                                           : "the settings file " + damaged.toStdString();
        for (const Backup &backup : backups()) {
            if (!backup.good)
                continue;
            std::string error;
            // The list holds only the verdict, not the profile, so the file is read again; if that
            // fails now, the next older backup is tried.
            const auto profile = readFile(backup.path, &error, false);
            if (!profile)
                continue;
            // No backup first: it would make the configuration of this failed start the newest
            // backup and could push out a good one.
            const bool adopted = adopt(*profile, &error, false);
            LogUtil::info("settings: " + why + "; the configuration of " +
                          backup.saved.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString() +
                          " is restored from " +
                          backup.path.toStdString() + (adopted ? std::string() : " (" + error + ")"));
            return;
        }
        LogUtil::info("settings: " + why + "; there is no good backup to restore, the defaults are used");
        return;
    }
    // Without a loaded configuration and its stored text there is nothing of the user's to keep.
    if (!loaded || !storage.getString(StorageManager::kConfigKey))
        return;
    std::string error;
    if (!backUp(current(), &error))
        LogUtil::info("settings: the configuration could not be backed up: " + error);
}

// Times are printed in local time, while the backup file names carry UTC, so the two can differ by
// hours.
std::string ProfileStore::listText(const std::vector<Backup> &backups)
{
    std::string out;
    for (const Backup &backup : backups) {
        out += std::to_string(backup.number) + "  " +
               backup.saved.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() + "  " +
               std::to_string(backup.size) + " bytes" + (backup.good ? "" : "  (damaged)") + "\n";
    }
    return out;
}
