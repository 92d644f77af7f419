#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/Config.h"

// The whole configuration of one computer as a file of its own: the Config record and the preferences kept
// beside it on this computer (the alert switches and water threshold, standby on sleep). The user exports
// and imports it, and the dated backups beside the settings are files of this form:
//
//   {"format":"zelvora-profile","version":1,"saved":"2026-12-18T06:21:04Z","config":{…},"preferences":{…}}
//
// A profile is read whole or not at all: a text that is not ours, of another version, damaged, too large or
// with any field of the wrong kind or out of range is refused with a message naming the field.
class Profile
{
public:
    static constexpr const char *kFormat = "zelvora-profile";
    static constexpr int kVersion = 1;
    // A profile is a few kilobytes; anything far larger is not one.
    static constexpr std::int64_t kMaxBytes = 256 * 1024;

    struct Preferences {
        // By alert name (alertName()); an alert the file does not name keeps this computer's switch.
        std::map<std::string, bool> alerts;
        std::optional<int> waterThreshold;
        std::optional<bool> standbyOnSleep;

        bool operator==(const Preferences &) const = default;
    };

    Config config;
    Preferences preferences;
    // When it was written (UTC, ISO 8601); informative only.
    std::string saved;

    nlohmann::ordered_json toJson() const;
    // The file's text: indented JSON, ending in a newline.
    std::string toText() const;

    static std::optional<Profile> fromText(const std::string &text, std::string *error = nullptr);
    static std::optional<Profile> fromJson(const nlohmann::json &json, std::string *error = nullptr);

    // The same configuration and preferences (the date aside).
    bool sameSettings(const Profile &other) const;
};
