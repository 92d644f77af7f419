#pragma once

#include <functional>
#include <memory>

class BleHelper;
class CpuTemperatureSource;
class HostInfo;
class LocalPlugin;
class Radio;
class UserDefaults;

namespace channel
{
class BinaryMessenger;
}

// Registers the native plug-in on the native end of the link, over the given radio and CPU temperature
// source, with this platform's host information and the plug-in's own preferences store.
class PluginHost
{
public:
    // radio may be null (no Bluetooth at all); both must outlive the host. bleClock (seconds since 1970) is
    // the central's clock; empty means the wall clock.
    PluginHost(channel::BinaryMessenger &nativeEnd, Radio *radio, CpuTemperatureSource &cpuTemperature,
               std::function<double()> bleClock = {});
    ~PluginHost();

    BleHelper &bleHelper() { return *m_ble; }

private:
    std::unique_ptr<HostInfo> m_hostInfo;
    std::unique_ptr<UserDefaults> m_preferences;
    std::unique_ptr<BleHelper> m_ble;
    std::unique_ptr<LocalPlugin> m_plugin;
};
