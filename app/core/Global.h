#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/unit/Algorithm.h"
#include "app/core/Config.h"
#include "app/unit/Fan.h"
#include "app/core/User.h"

// The application's process-wide shared state. Screens and the connection supervisor read the records
// from here each time they need them and replace or edit them in place; nothing keeps its own pointer to a
// record across events. Touched only from the Qt event loop.
class Global
{
public:
    // The single instance, created on first use.
    static Global &instance();

    // Drops the instance so the next instance() starts from the defaults. For tests only: every reference
    // obtained earlier dangles afterwards.
    static void resetForTests();

    // Stores the compact JSON text of `config` under "KConfig" in the preferences store (not awaited).
    // False when it did not reach the file (the failure is logged; the config stays in memory).
    bool saveConfig();

    Config config;
    // Name of the unit connected now; "" when none is.
    std::string blueConnectName;
    // The signed-in account; empty when signed out.
    std::optional<User> user;
    Fan fan;
    std::string serialNumber;
    std::string platform;
    Algorithm docAlgorithm;
    Algorithm entertainmentAlgorithm;
    Algorithm expertAlgorithm;
    // Units of the last scan report, each with "name" and "rssi".
    std::vector<std::map<std::string, std::string>> scanResultList;
    std::optional<std::string> softVersion;
    std::optional<std::string> softBuildVersion;

private:
    Global() = default;
    friend struct std::default_delete<Global>;
    static std::unique_ptr<Global> &slot();
};

// Reads "KConfig" into Global's config. An absent or empty text (a first run) leaves the config as a save and
// a load of it would: its unset temperature differences become 0/3/7, the rest stays. The text is read field
// by field: a field of the wrong kind takes its stored default and the others are kept; text that is not a
// JSON object keeps the defaults, settled the same way. In both cases one log line names what was dropped and the original text
// is copied to "KConfigBackup" first, so the next save loses nothing. Returns false in those cases;
// `unreadable` (if given) tells the second one (nothing of the text could be used).
bool loadConfig(bool *unreadable = nullptr);

// Keeps `text` (a stored record that could not be read whole) under `backupKey` and writes one log line
// naming `what` was dropped.
void keepUnreadableText(const char *key, const char *backupKey, const std::string &text,
                        const std::string &what);
