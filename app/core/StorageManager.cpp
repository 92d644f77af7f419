#include "app/core/StorageManager.h"

#include <chrono>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include "app/core/KeychainCredentialStore.h"

namespace
{

constexpr const char *kOrganization = "Zelvora";
constexpr const char *kApplication = "Zelvora";
constexpr const char *kLocalStorageName = "LocalStorage.json";

std::int64_t systemNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::unique_ptr<StorageManager> &StorageManager::slot()
{
    static std::unique_ptr<StorageManager> instance;
    return instance;
}

StorageManager &StorageManager::instance()
{
    auto &s = slot();
    if (!s)
        s.reset(new StorageManager());
    return *s;
}

void StorageManager::resetForTests()
{
    slot().reset();
}

StorageManager::StorageManager() = default;
StorageManager::~StorageManager() = default;

bool StorageManager::init(std::string *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why.toStdString();
        return false;
    };

    auto open = [] {
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QString::fromLatin1(kOrganization),
                                           QString::fromLatin1(kApplication));
    };
    auto settings = open();
    if (settings->status() == QSettings::FormatError) {
        // A file that cannot be parsed would keep every later start from opening the store: it is kept beside
        // the store under another name, and the store starts empty.
        const QString path = settings->fileName();
        const QString aside = path + QStringLiteral(".unreadable");
        settings.reset();
        QFile::remove(aside);
        if (!QFile::rename(path, aside))
            return fail(QStringLiteral("preferences store %1 cannot be read or moved aside").arg(path));
        settings = open();
    }
    if (settings->status() != QSettings::NoError)
        return fail(QStringLiteral("preferences store %1 cannot be read").arg(settings->fileName()));
    // Every save writes a new file beside the old one and renames it over it, so a process killed during a
    // save leaves the old or the new settings, never a torn file. Where that cannot be done (a folder
    // without write access for the new file) the save fails instead of writing in place.
    settings->setAtomicSyncRequired(true);
    if (!settings->isWritable())
        return fail(QStringLiteral("preferences store %1 is not writable").arg(settings->fileName()));

    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty() || !QDir().mkpath(dataDir))
        return fail(QStringLiteral("application data folder %1 cannot be created").arg(dataDir));
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(kLocalStorageName));
    if (!QFileInfo::exists(path)) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("{}") != 2 || !file.commit())
            return fail(QStringLiteral("%1 cannot be created").arg(path));
    }
    QFile check(path);
    if (!check.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 cannot be opened").arg(path));

    m_settings = std::move(settings);
    m_localStoragePath = path;
    return true;
}

bool StorageManager::isReady() const
{
    return m_settings != nullptr;
}

std::optional<std::string> StorageManager::getString(const std::string &key) const
{
    if (!m_settings)
        return std::nullopt;
    const QString qkey = QString::fromStdString(key);
    if (!m_settings->contains(qkey))
        return std::nullopt;
    return m_settings->value(qkey).toString().toStdString();
}

bool StorageManager::setString(const std::string &key, const std::string &value)
{
    if (!m_settings)
        return false;
    m_settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool StorageManager::remove(const std::string &key)
{
    if (!m_settings)
        return false;
    m_settings->remove(QString::fromStdString(key));
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::string StorageManager::serialNumber(const NowMs &nowMs)
{
    if (auto stored = getString(kSerialNumberKey); stored && !stored->empty())
        return *stored;
    const std::string created = std::to_string(nowMs ? nowMs() : systemNowMs());
    setString(kSerialNumberKey, created);
    return created;
}

CredentialStore &StorageManager::credentialStore()
{
    if (!m_credentials)
        m_credentials = std::make_unique<KeychainCredentialStore>();
    return *m_credentials;
}

void StorageManager::setCredentialStore(std::unique_ptr<CredentialStore> store)
{
    m_credentials = std::move(store);
}

QString StorageManager::settingsPath() const
{
    return m_settings ? m_settings->fileName() : QString();
}

QString StorageManager::localStoragePath() const
{
    return m_localStoragePath;
}
