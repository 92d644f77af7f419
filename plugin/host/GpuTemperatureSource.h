#pragma once

#include <optional>

// Where the host's GPU temperature comes from: the hottest GPU the platform reports, or none.
class GpuTemperatureSource
{
public:
    virtual ~GpuTemperatureSource() = default;

    // Degrees Celsius of the hottest GPU that can be read without waking it; nullopt when there is none.
    virtual std::optional<double> read() = 0;
};
