#include "app/core/StorageManager.h"

#include "app/core/FileSaver.h"
#include "app/core/KeychainCredentialStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <unistd.h>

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
    // Read once; from here on the file is only ever replaced whole by save(), never written by QSettings in
    // place or behind our back.
    // A damaged file can list a name under which QSettings then finds nothing (a doubled backslash in the
    // name), or hold a value that reads as nothing. Neither can be written back so that it reads the same, so
    // keeping one would fail every later save's read-back check; what it held is lost either way.
    QVariantMap values;
    for (const QString &key : settings->allKeys()) {
        const QVariant value = settings->value(key);
        if (value.isValid())
            values.insert(key, value);
    }
    const QString settingsPath = settings->fileName();
    settings.reset();
    // A run killed during a save can leave its staged copy or FileSaver's new file behind; the file itself is
    // always whole.
    const QFileInfo settingsInfo(settingsPath);
    const QStringList leftovers = {settingsInfo.fileName() + QStringLiteral(".saving-*"),
                                   settingsInfo.fileName() + QStringLiteral(".??????")};
    for (const QFileInfo &stale : settingsInfo.dir().entryInfoList(leftovers, QDir::Files))
        QFile::remove(stale.filePath());

    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty() || !FileSaver::makeFolder(dataDir, true))
        return fail(QStringLiteral("application data folder %1 cannot be created").arg(dataDir));
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(kLocalStorageName));
    if (!QFileInfo::exists(path)) {
        QString why;
        if (!FileSaver::save(path, QByteArrayLiteral("{}"), &why))
            return fail(QStringLiteral("%1 cannot be created: %2").arg(path, why));
    }
    QFile check(path);
    if (!check.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 cannot be opened").arg(path));
    // Files an earlier version left readable by everyone are the user's alone from now on.
    check.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (QFileInfo::exists(settingsPath))
        QFile::setPermissions(settingsPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    m_settingsPath = settingsPath;
    m_values = std::move(values);
    m_localStoragePath = path;
    m_ready = true;

    // Saves replace the file by renaming a new one into its folder: without write access there, the run goes
    // on with the settings in memory, and says so.
    const QString folder = QFileInfo(m_settingsPath).absolutePath();
    QString why;
    m_writable = FileSaver::makeFolder(folder, true, &why);
    if (m_writable && ::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        m_writable = false;
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!m_writable)
        FileSaver::reportFailure("preferences store " + m_settingsPath.toStdString() + " is not writable (" +
                                 why.toStdString() + "); settings are kept in memory for this run only");
    return true;
}

bool StorageManager::isReady() const
{
    return m_ready;
}

bool StorageManager::isWritable() const
{
    return m_writable;
}

std::optional<std::string> StorageManager::getString(const std::string &key) const
{
    const auto found = m_values.constFind(QString::fromStdString(key));
    if (found == m_values.cend())
        return std::nullopt;
    return found->toString().toStdString();
}

bool StorageManager::setString(const std::string &key, const std::string &value)
{
    if (!m_ready)
        return false;
    m_values.insert(QString::fromStdString(key), QString::fromStdString(value));
    return save();
}

bool StorageManager::remove(const std::string &key)
{
    if (!m_ready)
        return false;
    m_values.remove(QString::fromStdString(key));
    return save();
}

bool StorageManager::save()
{
    QString why;
    if (writeSettings(&why))
        return true;
    FileSaver::reportFailure("preferences store " + m_settingsPath.toStdString() + " not saved: " +
                             why.toStdString() + "; the file keeps its earlier settings");
    return false;
}

namespace
{
// What the INI format makes of one value: written alone to a small file beside the stage and read back under
// a name QSettings has not cached. Invalid when the small file cannot be written (a full disk).
QVariant formatRoundTrip(const QString &stage, const QString &key, const QVariant &value)
{
    const QString single = stage + QStringLiteral("-value");
    const QString singleCheck = single + QStringLiteral("-check");
    QVariant result;
    {
        QSettings written(single, QSettings::IniFormat);
        written.setValue(key, value);
        written.sync();
        if (written.status() != QSettings::NoError) {
            QFile::remove(single);
            return result;
        }
    }
    if (QFile::rename(single, singleCheck)) {
        QSettings read(singleCheck, QSettings::IniFormat);
        if (read.status() == QSettings::NoError && read.allKeys().size() == 1)
            result = read.value(key);
    }
    QFile::remove(single);
    QFile::remove(singleCheck);
    return result;
}
} // namespace

bool StorageManager::writeSettings(QString *why) const
{
    // QSettings knows the file format, so it writes a staged copy; on a full disk its buffered writes can
    // fail without it noticing, so the copy must read back whole before the checked writer puts the bytes
    // in place. The copy is read under a name QSettings has never seen: under the name it wrote, it would
    // answer from its own cache instead of the disk.
    static int saves = 0;
    const QString stage = QStringLiteral("%1.saving-%2-%3")
                              .arg(m_settingsPath)
                              .arg(QCoreApplication::applicationPid())
                              .arg(++saves);
    const QString check = stage + QStringLiteral("-check");
    {
        QSettings staged(stage, QSettings::IniFormat);
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            staged.setValue(it.key(), it.value());
        staged.sync();
        if (staged.status() != QSettings::NoError) {
            QFile::remove(stage);
            *why = QStringLiteral("cannot write %1").arg(stage);
            return false;
        }
    }
    bool whole = m_values.isEmpty() && !QFileInfo::exists(stage);
    QByteArray bytes;
    if (!whole && QFile::rename(stage, check)) {
        QSettings readBack(check, QSettings::IniFormat);
        whole = readBack.status() == QSettings::NoError && readBack.allKeys().size() == m_values.size();
        for (auto it = m_values.cbegin(); whole && it != m_values.cend(); ++it) {
            const QVariant read = readBack.value(it.key());
            // Some values (a text with a NUL in it, found in a damaged file) come back from the format changed
            // on every save; such a value must come back as the format alone makes it, or the store could
            // never be saved again.
            whole = read.isValid() && (read == it.value() || read == formatRoundTrip(stage, it.key(), it.value()));
        }
        QFile file(check);
        whole = whole && file.open(QIODevice::ReadOnly);
        if (whole)
            bytes = file.readAll();
    }
    QFile::remove(stage);
    QFile::remove(check);
    if (!whole) {
        *why = QStringLiteral("%1 did not read back whole (is the disk full?)").arg(stage);
        return false;
    }
    return FileSaver::save(m_settingsPath, bytes, why);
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
    return m_settingsPath;
}

QString StorageManager::localStoragePath() const
{
    return m_localStoragePath;
}
