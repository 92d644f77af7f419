#include "plugin/host/PluginPreferences.h"

#include "channel/StandardCodec.h"

#include <QByteArray>
#include <QSettings>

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

} // namespace

PluginPreferences::PluginPreferences()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QString::fromLatin1(kOrganization),
                                             QString::fromLatin1(kApplication)))
{
}

PluginPreferences::PluginPreferences(const QString &iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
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
