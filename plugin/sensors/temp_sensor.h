#pragma once

#include "plugin/sensors/HidEventSystem.h"

#include <cstdio>
#include <string>

// The CPU temperature of Apple processors: the first thermal service of the HID event system.
class temp_sensor
{
public:
    // The first thermal service's temperature as "%0.1lf" text (also echoed as "x.y, " to out when out
    // is given); the empty text when no thermal service exists.
    static std::string GetCPUTemper(HidEventSystem &system, std::FILE *out = stdout);
};
