#pragma once

#include <optional>
#include <string>

// What the plug-in reports about the machine it runs on. One implementation per platform; each reads the
// platform's own sources and never runs a command built from outside input.
class HostInfo
{
public:
    virtual ~HostInfo() = default;

    // The CPU brand text whole and untrimmed, as the system gives it; "" when it cannot be read. Callers
    // cache it: this reads the system each time.
    virtual std::string cpuBrand() = 0;
    // The reply to "getPlatformVersion": the platform's name first ("Linux ", "macOS "), then its version.
    virtual std::string platformVersion() = 0;
    // The platform serial number text as the system gives it, unparsed; "" when it cannot be read.
    virtual std::string serialNumber() = 0;
    // The product's version and build texts; nullopt when the build carries none.
    virtual std::optional<std::string> version() = 0;
    virtual std::optional<std::string> buildVersion() = 0;
};
