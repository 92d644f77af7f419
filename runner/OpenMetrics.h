#pragma once

#include "app/core/Alert.h"

#include <string>
#include <vector>

struct Config;
struct Fan;

// The current values of the unit and the host in the OpenMetrics text format, for a monitoring system that
// scrapes a headless machine: one gauge family per value, plates by a "plate" label, ending in "# EOF".
namespace OpenMetrics
{

constexpr const char *kContentType = "application/openmetrics-text; version=1.0.0; charset=utf-8";

// connected: a unit is connected now (its name in Global); without one the unit's values are NaN, whatever
// `fan` still holds. activeAlerts: one sample per alert, 1 for those active.
std::string exposition(const Fan &fan, const Config &config, bool connected,
                       const std::vector<Alert> &activeAlerts = {});

} // namespace OpenMetrics
