#include "app/core/StorageManager.h"

#include "app/core/FileSaver.h"
#include "app/core/KeychainCredentialStore.h"
#include "app/core/LogUtil.h"
#include "app/core/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Where QSettings keeps the user's INI file of `organization`/`application`, found without opening it:
// QSettings reads its files as it is made, and a FIFO in their place would hang that read. A probe under a
// name nobody uses tells the folder.
QString userIniPath(const QString &organization, const QString &application)
{
    const QString probeName = QStringLiteral("zelvora-path-probe-%1").arg(QCoreApplication::applicationPid());
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, probeName, probeName);
    const QString userFolder = QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
    return QDir(userFolder).filePath(organization + u'/' + application + QStringLiteral(".ini"));
}

// The characters (or bytes) a stored value holds.
qsizetype valueSize(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList) {
        qsizetype size = 0;
        for (const QString &item : value.toStringList())
            size += item.size();
        return size;
    }
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().size();
    return value.toString().size();
}

// What an INI text holds, parsed by QSettings from a private copy (so that QSettings never opens the file
// itself). False when the text is not INI, or the copy cannot be made (with the reason in `why`).
bool parseIni(const QByteArray &bytes, QVariantMap *values, QString *why)
{
    QTemporaryFile copy(QDir(QDir::tempPath()).filePath(QStringLiteral("zelvora-settings-XXXXXX.ini")));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        *why = QStringLiteral("cannot copy it for reading: %1").arg(copy.errorString());
        return false;
    }
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        *why = QStringLiteral("not an INI file");
        return false;
    }
    // A damaged file can list a name under which QSettings then finds nothing (a doubled backslash in the
    // name), or hold a value that reads as nothing. Neither can be written back so that it reads the same, so
    // keeping one would fail every later save's read-back check; what it held is lost either way.
    for (const QString &key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        if (value.isValid())
            values->insert(key, value);
    }
    return true;
}

// Moves a file of ours out of the way under `suffix`, replacing an earlier one there.
bool moveAside(const QString &path, const QString &suffix, QString *aside)
{
    *aside = path + suffix;
    QFile::remove(*aside);
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(*aside).constData()) == 0;
}

// A leftover of a save is removed only once no save can still be using it: a save keeps its staged files
// for milliseconds, so one untouched for minutes was left by a run that was killed. A run that is alive
// (its process number is in the stage's name) keeps its files in any case.
bool leftoverIsStale(const QFileInfo &file, const QString &settingsName, std::int64_t nowMs)
{
    static const QRegularExpression owner(QStringLiteral("^\\.saving-(\\d+)-"));
    const auto match = owner.match(file.fileName().mid(settingsName.size()));
    if (match.hasMatch()) {
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
            return false;
    }
    const std::int64_t age = nowMs - file.lastModified().toMSecsSinceEpoch();
    return age > StorageManager::kStaleLeftoverMs;
}

// An exclusive lock on the settings folder, held while the serial number is looked for and created, so that
// two runs starting together on one home store one number. It waits a bounded time: a run that holds it does
// so for one read and one save, and a frozen one must not hold this run's start-up for ever.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        constexpr int kAttempts = 50;
        constexpr long kPauseNs = 20'000'000;
        for (int attempt = 0; m_fd >= 0 && attempt < kAttempts; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            const timespec pause{0, kPauseNs};
            ::nanosleep(&pause, nullptr);
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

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

    const QString settingsPath = userIniPath(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    // Why this run keeps the settings in memory only, leaving the file as it is; empty when it need not.
    QString inMemoryWhy;
    QVariantMap values;
    // Values refused for their size; the file that held them is kept aside and the rest written anew.
    QStringList refusedKeys;
    const RegularFile read = RegularFile::read(settingsPath, kMaxSettingsFileBytes);
    QString aside;
    // What was wrong with the file, when it was moved aside or its values dropped.
    QString damagedWhy;
    switch (read.state) {
    case RegularFile::Absent:
        break;
    case RegularFile::NotRegular:
    case RegularFile::Unreadable:
        inMemoryWhy = QStringLiteral("cannot be read (%1)").arg(read.why);
        break;
    case RegularFile::TooLarge:
        // Far beyond what this program ever writes: not ours to parse (it could take all the memory).
        if (!moveAside(settingsPath, QStringLiteral(".too-large"), &aside)) {
            inMemoryWhy = QStringLiteral("is too large (%1) and cannot be moved aside").arg(read.why);
            break;
        }
        damagedWhy = QStringLiteral("was too large (%1) and is kept as %2").arg(read.why, aside);
        LogUtil::info("preferences store " + settingsPath.toStdString() + " is too large (" +
                      read.why.toStdString() + ", the limit is " + std::to_string(kMaxSettingsFileBytes) +
                      "); it is kept as " + aside.toStdString() + " and the store starts empty");
        break;
    case RegularFile::Read: {
        QString why;
        if (!parseIni(read.bytes, &values, &why)) {
            values.clear();
            // A file that cannot be parsed would keep every later start from opening the store: it is kept
            // beside the store under another name, and the store starts empty.
            if (!moveAside(settingsPath, QStringLiteral(".unreadable"), &aside)) {
                inMemoryWhy = QStringLiteral("cannot be read (%1) or moved aside").arg(why);
                break;
            }
            damagedWhy = QStringLiteral("could not be read (%1) and is kept as %2").arg(why, aside);
            LogUtil::info("preferences store " + settingsPath.toStdString() + " cannot be read (" +
                          why.toStdString() + "); it is kept as " + aside.toStdString() +
                          " and the store starts empty");
            break;
        }
        for (auto it = values.begin(); it != values.end();) {
            if (valueSize(it.value()) > kMaxValueChars) {
                refusedKeys << it.key();
                it = values.erase(it);
            } else {
                ++it;
            }
        }
        if (!refusedKeys.isEmpty() && !moveAside(settingsPath, QStringLiteral(".too-large"), &aside)) {
            inMemoryWhy = QStringLiteral("holds values too large to use (%1) and cannot be moved aside")
                              .arg(refusedKeys.join(QStringLiteral(", ")));
        } else if (!refusedKeys.isEmpty()) {
            damagedWhy = QStringLiteral("held values too large to use (%1)")
                             .arg(refusedKeys.join(QStringLiteral(", ")));
            LogUtil::info("preferences store " + settingsPath.toStdString() + ": values longer than " +
                          std::to_string(kMaxValueChars) + " characters are not used (" +
                          refusedKeys.join(QStringLiteral(", ")).toStdString() + "); the file is kept as " +
                          aside.toStdString() + " and the other settings are written anew");
        }
        break;
    }
    }

    // A run killed during a save can leave its staged copy or FileSaver's new file behind; the file itself is
    // always whole. Another run on the same home may be saving right now: only stale leftovers go.
    const QFileInfo settingsInfo(settingsPath);
    const QStringList leftovers = {settingsInfo.fileName() + QStringLiteral(".saving-*"),
                                   settingsInfo.fileName() + QStringLiteral(".??????")};
    const std::int64_t now = systemNowMs();
    for (const QFileInfo &stale : settingsInfo.dir().entryInfoList(leftovers, QDir::Files | QDir::Hidden)) {
        if (leftoverIsStale(stale, settingsInfo.fileName(), now))
            QFile::remove(stale.filePath());
    }

    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty() || !FileSaver::makeFolder(dataDir, true))
        return fail(QStringLiteral("application data folder %1 cannot be created").arg(dataDir));
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(kLocalStorageName));
    RegularFile local = RegularFile::read(path, kMaxLocalStorageBytes);
    if (local.state == RegularFile::Absent) {
        QString why;
        if (!FileSaver::save(path, QByteArrayLiteral("{}"), &why))
            return fail(QStringLiteral("%1 cannot be created: %2").arg(path, why));
        local = RegularFile::read(path, kMaxLocalStorageBytes);
    }
    // Nothing is kept in it: its content is not looked at, whatever its size.
    if (local.state != RegularFile::Read && local.state != RegularFile::TooLarge)
        return fail(QStringLiteral("%1 cannot be opened (%2)").arg(path, local.why));
    // Files an earlier version left readable by everyone are the user's alone from now on; what is not ours
    // (a folder or FIFO in the settings file's place) is left as it is.
    FileSaver::tighten(path);
    if (inMemoryWhy.isEmpty())
        FileSaver::tighten(settingsPath);

    m_settingsPath = settingsPath;
    m_values = std::move(values);
    m_localStoragePath = path;
    m_damagedAtStart = damagedWhy;
    m_ready = true;

    if (!inMemoryWhy.isEmpty()) {
        m_writable = false;
        m_leaveFile = true;
        FileSaver::reportFailure("preferences store " + m_settingsPath.toStdString() + " " +
                                 inMemoryWhy.toStdString() +
                                 "; it is left as it is and settings are kept in memory for this run only");
        return true;
    }
    // Saves replace the file by renaming a new one into its folder: without write access there, the run goes
    // on with the settings in memory, and says so.
    const QString folder = QFileInfo(m_settingsPath).absolutePath();
    QString why;
    m_writable = FileSaver::makeFolder(folder, true, &why);
    if (m_writable && ::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        m_writable = false;
        why = systemError(errno);
    }
    if (!m_writable)
        FileSaver::reportFailure("preferences store " + m_settingsPath.toStdString() + " is not writable (" +
                                 why.toStdString() + "); settings are kept in memory for this run only");
    else if (!refusedKeys.isEmpty())
        save();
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
    const QString text = QString::fromStdString(value);
    if (text.size() > kMaxValueChars) {
        FileSaver::reportFailure("preferences store: the value for " + key + " is " +
                                 std::to_string(text.size()) + " characters long, more than the " +
                                 std::to_string(kMaxValueChars) + " allowed; it is not stored");
        return false;
    }
    m_values.insert(QString::fromStdString(key), text);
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
    // Said once, at start-up.
    if (m_leaveFile)
        return false;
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
    const FolderLock lock(QFileInfo(m_settingsPath).absolutePath());
    if (!lock.held())
        LogUtil::info("serial number: the preferences folder could not be locked; another run starting now "
                      "may make a number of its own");
    if (!m_leaveFile) {
        const RegularFile read = RegularFile::read(m_settingsPath, kMaxSettingsFileBytes);
        QVariantMap onDisk;
        QString why;
        if (read.state == RegularFile::Read && parseIni(read.bytes, &onDisk, &why)) {
            const QString found = onDisk.value(QString::fromLatin1(kSerialNumberKey)).toString();
            if (!found.isEmpty() && found.size() <= kMaxValueChars) {
                m_values.insert(QString::fromLatin1(kSerialNumberKey), found);
                return found.toStdString();
            }
        }
    }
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

QString StorageManager::damagedAtStart() const
{
    return m_damagedAtStart;
}

QString StorageManager::localStoragePath() const
{
    return m_localStoragePath;
}
