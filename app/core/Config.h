#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The user's persistent configuration, stored as compact JSON text under "KConfig".
//
// std::optional marks a field that can be unset (JSON null). The member initialisers are the in-memory
// defaults a fresh Config starts with; fromJson applies the stored defaults instead.
//
// The five custom scheme rows are shared, not copied: a Row is a std::shared_ptr<std::vector<int>>, null
// when the row is unset. The scheme tables put the very same vector into their custom row, so an edit made
// through a table is an edit of the Config's row. Copying a Config copies the pointers (the copy shares the
// rows); build a new vector to give a Config a row of its own.
struct Config {
    using Row = std::shared_ptr<std::vector<int>>;

    std::optional<int> startTemperatureOfDocMode = 0;
    std::optional<int> endTemperatureOfDocMode = 60;
    std::optional<int> docModeDifference;
    std::optional<int> startTemperatureOfEntertainmentMode = 60;
    std::optional<int> endTemperatureOfEntertainmentMode = 80;
    std::optional<int> entertainmentModeDifference;
    std::optional<int> startTemperatureOfExpertMode = 80;
    std::optional<int> expertModeDifference;
    std::optional<int> fanMode = 0;
    std::optional<bool> blueAutoConnect = true;
    bool autoModeRestart = false;
    std::optional<int> lastMode;
    int minRssi = -100;
    std::optional<std::string> blueAutoConnectName = std::string();
    int modeIndex = 0;
    int schemeIndex = 0;
    int waterScheme = 0;
    int fanScheme = 0;
    std::optional<std::string> langCode = std::string("zh");
    std::optional<std::string> fontCode;
    Row diffCtl;
    Row temperCtl;
    Row powerCtl;
    bool isAdvanced = false;
    bool manualControlIsAdvanced = false;
    Row fanPowerCtl;
    Row waterPowerCtl;
    // The room's relative humidity in % (for the dew point of the plates) and the switch that keeps the
    // automatic mode's plate targets above it. Stored only when they differ from these defaults, so a
    // configuration that never touched them keeps the text it always had.
    static constexpr int kDefaultIndoorHumidity = 60;
    int indoorHumidity = kDefaultIndoorHumidity;
    bool condensationGuard = false;

    // Keys in the fixed order of the stored text; unset values are null, except that "autoModeRestart" is
    // always a boolean, an unset "langCode" is "zh" and an unset "fontCode" is "". "indoorHumidity" and
    // "condensationGuard" follow at the end, each only when it differs from its default.
    nlohmann::ordered_json toJson() const;

    // Compact JSON text of toJson(), the form stored under "KConfig" and uploaded by the configuration sync.
    // Never throws: byte sequences that are not UTF-8 (a unit's name as the radio reported it) are written
    // as U+FFFD.
    std::string toJsonText() const;

    // Builds a Config from a JSON object, applying the stored defaults for missing or null keys. A value of
    // the wrong type (text where a number belongs, a fraction, a row element that is not an integer, a
    // number outside int) makes the whole object unusable: the result is empty and `error` (if given)
    // names the offending key.
    static std::optional<Config> fromJson(const nlohmann::json &map, std::string *error = nullptr);

    // Ranges outside which a value stops the unit's control: a signal minimum above 0 dBm drops every unit
    // (nothing reads above it) and one below -100 keeps no unit away; a scheme row outside the scheme
    // tables' three rows (Const::rowCount) and a "modeIndex" outside -1 to 2 send nothing.
    static constexpr int kWeakestMinRssi = -100;
    static constexpr int kStrongestMinRssi = 0;
    static constexpr int kSchemeRows = 3;
    static constexpr int kLowestModeIndex = -1;
    static constexpr int kHighestModeIndex = 2;
    // The room's relative humidity, in %.
    static constexpr int kLowestIndoorHumidity = 1;
    static constexpr int kHighestIndoorHumidity = 100;
    static bool minRssiInRange(int value);

    // The fields with a range, with it: the one list the downloaded configuration, an imported profile and a
    // backup are checked against.
    struct RangeRule {
        const char *key;
        int Config::*field;
        int lowest;
        int highest;
    };
    static const std::vector<RangeRule> &rangeRules();
    // The first field outside its range, as a message naming it ("minRssi" is 5, outside -100 to 0); none
    // when every field is in range.
    static std::optional<std::string> rangeError(const Config &config);

    // The configuration to run after one is downloaded from the account: `downloaded`, except what belongs
    // to this computer (the remembered unit "blueAutoConnectName", "lastMode" and "autoModeRestart") and the
    // fields outside their ranges, which keep `current`'s values. `refused` (if given) receives the keys of
    // those fields, in the stored text's order.
    static Config adoptDownloaded(const Config &current, Config downloaded,
                                  std::vector<std::string> *refused = nullptr);

    // Parses JSON text and applies fromJson; text that is not a JSON object is reported like a bad field.
    static std::optional<Config> fromJsonText(const std::string &text, std::string *error = nullptr);

    // The reading for the stored text: field by field, a field of the wrong kind takes its stored default
    // (as if it were missing) and the others are kept. `badKeys` receives the keys that were replaced.
    static Config fromStoredJson(const nlohmann::json &map, std::vector<std::string> *badKeys = nullptr);
};
