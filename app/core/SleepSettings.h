#pragma once

// What the application does when the computer goes to sleep. Kept in the preferences store under its own key,
// not in the configuration record: it belongs to this computer and is neither uploaded nor downloaded with
// the configuration.
class SleepSettings
{
public:
    static constexpr const char *kStandbyOnSleepKey = "standbyOnSleep";

    // Put the unit in standby before the computer sleeps; off unless the user turned it on.
    static bool standbyOnSleep();
    static void setStandbyOnSleep(bool on);
};
