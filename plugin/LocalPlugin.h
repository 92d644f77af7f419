#pragma once

#include "channel/MethodChannel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BleHelper;
class CpuTemperatureSource;
class HostInfo;
class UserDefaults;

// The native end of the channel "local": answers the application's calls (platform and version texts, CPU
// temperature, scanning and connecting, commands to the unit, a small key-value store, logging) and forwards
// the Bluetooth central's events to the application as "scanResult", "connected", "bleReceive" and
// "disConnected". Runs on the main thread only.
//
// Calls whose argument has the wrong shape get an error reply (code kBadArgument, or kNoHexDigit for a "cmd"
// text without any hexadecimal digit); every other failure becomes a neutral reply.
class LocalPlugin
{
public:
    static constexpr const char *kChannelName = "local";
    static constexpr const char *kBadArgument = "bad-argument";
    static constexpr const char *kNoHexDigit = "no-hex-digit";

    // What the plug-in works with. Everything must outlive the plug-in.
    struct Services {
        BleHelper &bleHelper;
        HostInfo &hostInfo;
        UserDefaults &preferences;
        CpuTemperatureSource &cpuTemperature;
        // Runs once during registration, after the central's callbacks are installed and before calls are
        // served, with the CPU brand text (where the SMC connection is opened on Intel processors).
        std::function<void(const std::string &cpuInfo)> atRegistration;
    };

    // Registers the plug-in on the native end of a link: reads the CPU brand, opens "local", ties the
    // central's callbacks to it and serves calls. The caller keeps the instance for as long as the link
    // lives.
    static std::unique_ptr<LocalPlugin> registerWith(channel::BinaryMessenger &messenger, Services services);

    ~LocalPlugin();
    LocalPlugin(const LocalPlugin &) = delete;
    LocalPlugin &operator=(const LocalPlugin &) = delete;

    void handle(const channel::MethodCall &call, channel::MethodResult result);

    // The CPU brand text, read once per process and kept in deviceInfoCache.
    static std::string deviceInfo(HostInfo &hostInfo);

    // Process-wide, as the brand is: set at registration; the CPU temperature source tests it.
    static std::string cpuInfo;
    static std::optional<std::string> deviceInfoCache;

    // The peripherals of the central's last report, by identifier; "connect" looks names up here.
    std::vector<std::string> pArray;

private:
    LocalPlugin(channel::BinaryMessenger &messenger, Services services);
    void installCallbacks();

    void connect(const channel::Value &argument, channel::MethodResult &result);
    void setString(const channel::Value &argument, channel::MethodResult &result);
    void getString(const channel::Value &argument, channel::MethodResult &result);
    void cmd(const channel::Value &argument, channel::MethodResult &result);
    channel::Value peripheralName(const std::string &peripheral) const;

    Services m_services;
    channel::MethodChannel m_channel;
};
