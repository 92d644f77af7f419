#pragma once

// Where the plug-in's "cpuTemper" answer comes from: the platform's CPU temperature, or a simulated one.
class CpuTemperatureSource
{
public:
    virtual ~CpuTemperatureSource() = default;

    // Degrees Celsius; 0 when no value could be read (callers cannot tell that from a reading of 0).
    // A source writes its own failure lines to the system log.
    virtual double readCelsius() = 0;
};
