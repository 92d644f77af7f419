#include "plugin/host/PluginPreferences.h"

#include "channel/StandardCodec.h"
#include "plugin/host/SystemLog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char *kOrganization = "Zelvora";
constexpr const char *kApplication = "LocalPlugin";

// INI keys treat '/' as a group separator and '\\' specially; percent-encoding keeps every key distinct and
// unchanged as far as the channel can tell.
QString settingsKey(const std::string &key)
{
    return QString::fromLatin1(QByteArray::fromStdString(key).toPercentEncoding());
}


// The user's INI file of the plug-in, found without opening it: QSettings reads its files as it is made, and
// a FIFO in their place would hang that read. A probe under a name nobody uses tells the folder.
QString userIniFile()
{
    const QString probeName = QStringLiteral("zelvora-path-probe-%1").arg(QCoreApplication::applicationPid());
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, probeName, probeName);
    const QString userFolder = QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
    return QDir(userFolder).filePath(QString::fromLatin1(kOrganization) + u'/' +
                                     QString::fromLatin1(kApplication) + QStringLiteral(".ini"));
}

// Whether QSettings may open `path`: a regular file, or nothing yet. Looked at without waiting on it.
bool isRegularOrAbsent(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

} // namespace

PluginPreferences::PluginPreferences() : PluginPreferences(userIniFile()) {}

PluginPreferences::PluginPreferences(const QString &iniFile)
{
    if (isRegularOrAbsent(iniFile)) {
        m_settings = std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
        return;
    }
    // What stands there is not ours to open (a FIFO would hold the run) nor to replace: the values last this
    // run only, in a private file of their own.
    SystemLog::write("plug-in preferences " + iniFile.toStdString() +
                     " is not a regular file; it is left as it is and values are kept for this run only");
    m_standIn = std::make_unique<QTemporaryFile>();
    if (m_standIn->open()) {
        m_standIn->close();
    }
    m_settings = std::make_unique<QSettings>(m_standIn->fileName(), QSettings::IniFormat);
}

PluginPreferences::~PluginPreferences() = default;

void PluginPreferences::setNormalDefault(const std::string &key, const std::optional<channel::Value> &value)
{
    if (!value) {
        m_settings->remove(settingsKey(key));
        return;
    }
    const channel::Bytes encoded = channel::StandardCodec::encode(*value);
    m_settings->setValue(settingsKey(key), QByteArray(reinterpret_cast<const char *>(encoded.data()),
                                                      qsizetype(encoded.size())));
    m_settings->sync();
}

channel::Value PluginPreferences::getNormalDefult(const std::string &key) const
{
    const QVariant stored = m_settings->value(settingsKey(key));
    if (!stored.isValid()) {
        return {};
    }
    const QByteArray raw = stored.toByteArray();
    auto decoded = channel::StandardCodec::decode(channel::Bytes(raw.begin(), raw.end()));
    return decoded ? std::move(decoded).value() : channel::Value();
}

QString PluginPreferences::fileName() const
{
    return m_settings->fileName();
}
