#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Reading the kernel's sysfs attribute files.
namespace SysfsFiles
{

// The file's first line without trailing white space; nullopt when it cannot be read.
std::optional<std::string> readLine(const std::filesystem::path &file);

// A temperature attribute in whole millidegrees, as degrees Celsius; nullopt unless the file holds exactly
// one integer.
std::optional<double> readMillidegrees(const std::filesystem::path &file);

// Whether a temperature sensor's reading can be a running chip's: above 0 °C and at most 150 °C. Anything
// else is a sensor that is absent, unplugged or misread (many drivers answer 0 or -273.15 °C then).
bool plausibleCelsius(double celsius);

// Entries of dir named prefix followed by a number, in numeric order (hwmon2 before hwmon10).
std::vector<std::filesystem::path> numberedEntries(const std::filesystem::path &dir,
                                                   const std::string &prefix);

// Whether a device folder's runtime power state ("power/runtime_status") says it sleeps or is going to
// sleep; a device without runtime power management is awake.
bool runtimeSuspended(const std::filesystem::path &runtimeStatusFile);

} // namespace SysfsFiles
