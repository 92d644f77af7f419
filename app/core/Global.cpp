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

bool Global::saveConfig()
{
    return StorageManager::instance().setString(StorageManager::kConfigKey, config.toJsonText());
}

void keepUnreadableText(const char *key, const char *backupKey, const std::string &text,
                        const std::string &what)
{
    const bool kept = StorageManager::instance().setString(backupKey, text);
    LogUtil::info(std::string("stored ") + key + ": " + what + "; the original text " +
                  (kept ? std::string("is kept under ") + backupKey : std::string("could not be kept")));
}

namespace
{

// What the defaults become once saved and read back: the stored defaults fill what the in-memory ones leave
// unset (the temperature differences 0/3/7), everything else stays. Without a stored configuration the run
// starts from this, so the mode switches have their differences from the first run on.
void settleDefaults(Config &config)
{
    config = Config::fromStoredJson(nlohmann::json::parse(config.toJsonText()));
}

} // namespace

bool loadConfig(bool *unreadable)
{
    if (unreadable)
        *unreadable = false;
    auto stored = StorageManager::instance().getString(StorageManager::kConfigKey);
    if (!stored || stored->empty()) {
        settleDefaults(Global::instance().config);
        return true;
    }
    const auto json = nlohmann::json::parse(*stored, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        settleDefaults(Global::instance().config);
        if (unreadable)
            *unreadable = true;
        keepUnreadableText(StorageManager::kConfigKey, StorageManager::kConfigBackupKey, *stored,
                           json.is_discarded() ? "not valid JSON, defaults kept"
                                               : "not a JSON object, defaults kept");
        return false;
    }
    std::vector<std::string> badKeys;
    Global::instance().config = Config::fromStoredJson(json, &badKeys);
    if (badKeys.empty())
        return true;
    std::string names;
    for (const auto &key : badKeys)
        names += (names.empty() ? "" : ", ") + key;
    keepUnreadableText(StorageManager::kConfigKey, StorageManager::kConfigBackupKey, *stored,
                       "fields of the wrong kind take their defaults: " + names);
    return false;
}
