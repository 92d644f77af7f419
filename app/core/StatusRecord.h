#pragma once

#include "app/unit/Fan.h"

#include <nlohmann/json.hpp>

// The status-menu map of a unit record: "version", "panelTemp", "mode", "docTemp", "movieTemp", "experTemp",
// "envTemp", "hotTemp", "letftPanelTemp", "rightPanelTemp", "power", "lastMode", "cpuTemp" and, when `mode`
// has a value, "modeName" = the translated mode name of this record (Util::getModeName, Translation).
nlohmann::ordered_json statusMenuRecord(const Fan &fan);
