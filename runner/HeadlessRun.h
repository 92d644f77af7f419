#pragma once

#include "runner/RunCore.h"
#include "runner/RunOptions.h"
#include "runner/StatusLineGate.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ConnectionSupervisor;
class ControlService;
class MetricsServer;
class SimulatedWorld;
struct StatusReading;

// The application without a window: the plug-in on the native end of the link, the status menu replaced by
// one printed line per update (with RunOptions::quiet, per change and once a minute), the application's
// start-up and its connection supervisor.
class HeadlessRun : public QObject
{
    Q_OBJECT
public:
    using LineSink = std::function<void(const std::string &line)>;

    // Every status line goes to printLine (a quiet run's, those its gate lets through).
    HeadlessRun(RunOptions options, LineSink printLine, RunEnvironment environment = {},
                QObject *parent = nullptr);
    ~HeadlessRun() override;

    // Registers the plug-in, opens the status-menu channel and runs the start-up; onStartupFailed runs when a
    // start-up step fails (the run has nothing to do then).
    void start(std::function<void()> onStartupFailed);

    SimulatedWorld *world() { return m_core.world(); }
    TemperatureHistory &temperatureHistory() { return m_core.temperatureHistory(); }
    ConnectionSupervisor *supervisor() { return m_core.supervisor(); }
    ControlService *control() { return m_core.control(); }
    // The metrics server of --metrics-listen (null without it).
    MetricsServer *metrics() { return m_metrics.get(); }

private:
    void publishMetrics();

    void printStatus(const StatusLines &lines, const StatusReading &reading);

    LineSink m_printLine;
    std::function<std::int64_t()> m_clock;
    StatusLineGate m_gate;
    std::unique_ptr<MetricsServer> m_metrics;
    RunCore m_core;
};
