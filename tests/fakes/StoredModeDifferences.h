#pragma once

#include "app/core/Config.h"
#include "app/core/StorageManager.h"

#include <QProcessEnvironment>

// Stores the manual modes' temperature differences (0, 3 and 7), as the settings screens would have, in the
// settings of a program about to be started with `env` (its XDG_CONFIG_HOME and XDG_DATA_HOME).
inline void storeModeDifferencesFor(const QProcessEnvironment &env)
{
    qputenv("XDG_CONFIG_HOME", env.value(QStringLiteral("XDG_CONFIG_HOME")).toUtf8());
    qputenv("XDG_DATA_HOME", env.value(QStringLiteral("XDG_DATA_HOME")).toUtf8());
    StorageManager::resetForTests();
    StorageManager::instance().init();
    Config config;
    config.docModeDifference = 0;
    config.entertainmentModeDifference = 3;
    config.expertModeDifference = 7;
    StorageManager::instance().setString(StorageManager::kConfigKey, config.toJsonText());
    StorageManager::resetForTests();
}
