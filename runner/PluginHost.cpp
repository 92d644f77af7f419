/*
 * Creates the services the plug-in needs and registers it with them on the messenger, the BLE
 * helper getting the radio and the clock.
 */
#include "runner/PluginHost.h"

#include "plugin/LocalPlugin.h"
#include "plugin/ble/BleHelper.h"
#include "plugin/host/LinuxHostInfo.h"
#include "plugin/host/PluginPreferences.h"
#include "plugin/PlatformSensors.h"

PluginHost::PluginHost(channel::BinaryMessenger &nativeEnd, Radio *radio,
                       CpuTemperatureSource &cpuTemperature, std::function<double()> bleClock)
    : m_hostInfo(std::make_unique<LinuxHostInfo>()), m_preferences(std::make_unique<PluginPreferences>()),
      m_ble(std::make_unique<BleHelper>(radio, std::move(bleClock)))
{
    LocalPlugin::Services services{
        *m_ble, *m_hostInfo, *m_preferences, cpuTemperature,
        [](const std::string &brand) { PlatformSensors::openSmcAtRegistration(brand); }};
    m_plugin = LocalPlugin::registerWith(nativeEnd, services);
}

// Defined here because the unique_ptr members need the complete types. m_plugin, declared last, is
// destroyed before the services it was given.
PluginHost::~PluginHost() = default;
