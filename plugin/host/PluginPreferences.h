#pragma once

#include "plugin/host/UserDefaults.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QSettings;
class QTemporaryFile;

// The plug-in's user defaults on Linux: a QSettings INI file of its own ("LocalPlugin" of organization
// "Zelvora"), apart from the application's preferences. A value is stored in its channel encoding, so it
// reads back exactly as it was stored: type, integer width, map order. A file in its place that is not a
// regular file is never opened: the values then last the run only.
class PluginPreferences : public UserDefaults
{
public:
    // The user's store.
    PluginPreferences();
    // A store in the given INI file (tests).
    explicit PluginPreferences(const QString &iniFile);
    ~PluginPreferences() override;

    void setNormalDefault(const std::string &key, const std::optional<channel::Value> &value) override;
    // Null also when an entry cannot be read back.
    channel::Value getNormalDefult(const std::string &key) const override;

    QString fileName() const;

private:
    // Holds the values of a run whose file cannot be used (declared first: the settings go before it).
    std::unique_ptr<QTemporaryFile> m_standIn;
    std::unique_ptr<QSettings> m_settings;
};
