#pragma once

#include "app/unit/Fan.h"

#include <nlohmann/json.hpp>

// The status-menu map of a unit record: "version", "panelTemp", "mode", "docTemp", "movieTemp", "experTemp",
// "envTemp", "hotTemp", "letftPanelTemp", "rightPanelTemp", "power", "lastMode", "cpuTemp" and, when `mode`
// has a value, "modeName" = the translated mode name of this record (Util::getModeName, Translation).
nlohmann::ordered_json statusMenuRecord(const Fan &fan);

// The keys of the status-menu record, for everything that writes or reads one.
namespace StatusRecordKey
{
inline constexpr const char *version = "version";
inline constexpr const char *panelTemp = "panelTemp";
inline constexpr const char *mode = "mode";
inline constexpr const char *docTemp = "docTemp";
inline constexpr const char *movieTemp = "movieTemp";
inline constexpr const char *experTemp = "experTemp";
inline constexpr const char *envTemp = "envTemp";
inline constexpr const char *hotTemp = "hotTemp";
inline constexpr const char *letftPanelTemp = "letftPanelTemp";
inline constexpr const char *rightPanelTemp = "rightPanelTemp";
inline constexpr const char *power = "power";
inline constexpr const char *lastMode = "lastMode";
inline constexpr const char *cpuTemp = "cpuTemp";
inline constexpr const char *modeName = "modeName";
// Added by the status-menu channel when the application has no CPU temperature: why, in words.
inline constexpr const char *cpuNote = "cpuNote";
} // namespace StatusRecordKey
