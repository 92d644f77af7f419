#pragma once

#include "channel/Value.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QSettings;

// The plug-in's own key-value store behind "setString" and "getString", kept apart from the application's
// preferences (its own file, "LocalPlugin" of organization "Zelvora"). Keys are used unchanged. A value is
// stored in its channel encoding, so it reads back exactly as it was stored: type, integer width, map order.
class PluginPreferences
{
public:
    // The user's store.
    PluginPreferences();
    // A store in the given INI file (tests).
    explicit PluginPreferences(const QString &iniFile);
    ~PluginPreferences();

    // Stores and writes to disk at once; nullopt removes the key.
    void setNormalDefault(const std::string &key, const std::optional<channel::Value> &value);
    // The stored value, or null when the key is absent or its entry cannot be read back.
    channel::Value getNormalDefult(const std::string &key) const;

    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
