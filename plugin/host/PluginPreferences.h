#pragma once

#include "plugin/host/UserDefaults.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QSettings;

// The plug-in's user defaults on Linux: a QSettings INI file of its own ("LocalPlugin" of organization
// "Zelvora"), apart from the application's preferences. A value is stored in its channel encoding, so it
// reads back exactly as it was stored: type, integer width, map order.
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
    std::unique_ptr<QSettings> m_settings;
};
