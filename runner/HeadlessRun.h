#pragma once

#include "runner/RunOptions.h"

#include "channel/MessageLink.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <functional>
#include <memory>

class ConnectionSupervisor;
class HistoryRecorder;
class MetricsServer;
class SimClock;
class TickTimer;
class CpuTemperatureSource;
class PluginHost;
class Radio;
class SimulatedWorld;
class StatusMenuBridge;
struct StatusLines;

// What time a headless run lives in. Left empty, the supervisor measures on the host's monotonic clock and
// ticks on a Qt timer, and the rest runs on the wall clock; tests inject a manual simulation clock, a
// monotonic clock for the supervisor (ms, any zero point), a timer they fire themselves and the central's
// clock (seconds since 1970).
struct HeadlessEnvironment {
    SimClock *simClock = nullptr;
    std::function<std::int64_t()> clock;
    std::function<std::unique_ptr<TickTimer>()> makeTimer;
    std::function<double()> bleClock;
    // Wall time for the temperature history (ms since 1970); the host's clock when empty.
    std::function<std::int64_t()> wallClock;
};

// The application without a window: the plug-in on the native end of the link, the status menu replaced by
// one printed line per update, the application's start-up and its connection supervisor.
class HeadlessRun : public QObject
{
    Q_OBJECT
public:
    using LineSink = std::function<void(const std::string &line)>;

    // Every status line goes to printLine.
    HeadlessRun(RunOptions options, LineSink printLine, HeadlessEnvironment environment = {},
                QObject *parent = nullptr);
    ~HeadlessRun() override;

    // Registers the plug-in, opens the status-menu channel and runs the start-up; onStartupFailed runs when a
    // start-up step fails (the run has nothing to do then).
    void start(std::function<void()> onStartupFailed);

    SimulatedWorld *world() { return m_world.get(); }
    ConnectionSupervisor *supervisor() { return m_supervisor.get(); }
    // The metrics server of --metrics-listen (null without it).
    MetricsServer *metrics() { return m_metrics.get(); }

private:
    void startSupervisor();
    void onStatusLines(const StatusLines &lines, const channel::Value &record);
    void publishMetrics();

    RunOptions m_options;
    LineSink m_printLine;
    HeadlessEnvironment m_env;
    channel::MessageLink m_link;
    std::unique_ptr<SimulatedWorld> m_world;
    std::unique_ptr<Radio> m_realRadio;
    std::unique_ptr<CpuTemperatureSource> m_hostCpu;
    std::unique_ptr<PluginHost> m_plugin;
    std::unique_ptr<StatusMenuBridge> m_menu;
    std::unique_ptr<ConnectionSupervisor> m_supervisor;
    bool m_modeSent = false;
    std::unique_ptr<MetricsServer> m_metrics;
    std::unique_ptr<HistoryRecorder> m_history;
};
