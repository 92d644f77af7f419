#include "app/core/Global.h"

#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"

std::unique_ptr<Global> &Global::slot()
{
    static std::unique_ptr<Global> instance;
    return instance;
}

Global &Global::instance()
{
    auto &s = slot();
    if (!s)
        s.reset(new Global());
    return *s;
}

void Global::resetForTests()
{
    slot().reset();
}

void Global::saveConfig()
{
    StorageManager::instance().setString(StorageManager::kConfigKey, config.toJsonText());
}

bool loadConfig()
{
    auto stored = StorageManager::instance().getString(StorageManager::kConfigKey);
    if (!stored || stored->empty())
        return true;
    std::string error;
    auto config = Config::fromJsonText(*stored, &error);
    if (!config) {
        LogUtil::info("stored KConfig ignored, defaults kept: " + error);
        return false;
    }
    Global::instance().config = std::move(*config);
    return true;
}
