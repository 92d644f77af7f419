#pragma once

#include "runner/RunEnvironment.h"
#include "runner/RunOptions.h"

#include "app/protocol/ModeSwitchOutcome.h"
#include "channel/MessageLink.h"

#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ConnectionSupervisor;
class ControlAdapter;
class ControlService;
class RunAlerts;
class HistoryRecorder;
class LogindSleepMonitor;
class SimClock;
class TickTimer;
class CpuTemperatureSource;
class PluginHost;
class Radio;
class SimulatedWorld;
class TemperatureHistory;
class StatusMenuBridge;
struct StatusLines;
struct StatusReading;

// The start-up both runs share, with or without a window: the radio (simulated or BlueZ) and the CPU
// temperature source, the plug-in and the status-menu channel on the native end of the link, the
// application's channels on the other end, the account service address, the start-up steps, and the
// connection supervisor with the unit the options name. The chosen mode goes to the unit once it has
// reported a mode.
class RunCore
{
public:
    // Every status-menu update: its texts and what its record says.
    using LinesSink = std::function<void(const StatusLines &lines, const StatusReading &reading)>;

    RunCore(RunOptions options, RunEnvironment environment);
    ~RunCore();

    // Registers the plug-in, opens the status-menu channel (every update goes to onLines) and runs the
    // start-up, which ends by calling startUi. onStartupFailed runs when a start-up step fails.
    void start(LinesSink onLines, std::function<void()> startUi, std::function<void()> onStartupFailed);

    // Remembers the unit of --connect, starts recording the temperature history (kept in --history-file when
    // given) and makes the connection supervisor (its owner runs init()).
    ConnectionSupervisor &makeSupervisor();
    // Follows the system's sleep and wake for the supervisor (after its init()).
    void watchSleep();

    // Teardown in two halves, so the owner can put its own parts in between: the application's side first
    // (nothing may call into the plug-in while it goes), then the native side.
    void stopApplicationSide();
    void stopNativeSide();

    const RunOptions &options() const { return m_options; }
    SimulatedWorld *world() const { return m_world.get(); }
    ConnectionSupervisor *supervisor() const { return m_supervisor.get(); }
    StatusMenuBridge *menu() const { return m_menu.get(); }
    // The D-Bus control interface (made by start()).
    ControlService *control() const;
    // The alerts, observed on every status update once the supervisor runs.
    RunAlerts &alerts() const { return *m_alerts; }
    // The run's temperature history: recorded from makeSupervisor() on, shown by the window's history panel.
    TemperatureHistory &temperatureHistory() const { return *m_temperatures; }
    QDBusConnection notificationBus() const
    {
        return m_env.notificationBus.value_or(QDBusConnection::sessionBus());
    }

    // A mode chosen from outside the status menu (--mode, the control interface): it goes to the unit as the
    // status menu's choice once the unit has reported a mode, at once when it already has. Numbered as
    // StatusMenuBridge::sendModeChange. done (when given) hears what became of it: with no unit connected
    // nothing is kept for later, and the outcome says so.
    void chooseMode(int mode, std::function<void(const ModeSwitchOutcome &outcome)> done = {});

private:
    void onStatusLines(const StatusLines &lines, const StatusReading &reading);

    RunOptions m_options;
    RunEnvironment m_env;
    LinesSink m_onLines;
    channel::MessageLink m_link;
    std::unique_ptr<SimulatedWorld> m_world;
    std::unique_ptr<Radio> m_realRadio;
    std::unique_ptr<CpuTemperatureSource> m_hostCpu;
    std::unique_ptr<PluginHost> m_plugin;
    std::unique_ptr<StatusMenuBridge> m_menu;
    std::unique_ptr<ConnectionSupervisor> m_supervisor;
    std::unique_ptr<LogindSleepMonitor> m_sleepMonitor;
    std::unique_ptr<TemperatureHistory> m_temperatures;
    std::unique_ptr<HistoryRecorder> m_history;
    std::unique_ptr<ControlAdapter> m_control;
    std::unique_ptr<RunAlerts> m_alerts;
    // The mode waiting for the unit's first reported mode.
    std::optional<int> m_pendingMode;
    // Whether the last status carried a mode the unit reported.
    bool m_unitReported = false;
};
