/*
 * Keeps the sleep switch as text in the preferences store; anything but "true" reads as off.
 */
#include "app/core/SleepSettings.h"

#include "app/core/StorageManager.h"

bool SleepSettings::standbyOnSleep()
{
    return StorageManager::instance().getString(kStandbyOnSleepKey).value_or("false") == "true";
}

void SleepSettings::setStandbyOnSleep(bool on)
{
    StorageManager::instance().setString(kStandbyOnSleepKey, on ? "true" : "false");
}
