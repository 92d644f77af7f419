/*
 * Runs the application without a window, around a core that calls back with each status. Every
 * update is first offered to the gate, which decides whether a line is printed, and then published
 * to the metrics server if there is one. The server is set up before the core starts, so a metrics
 * failure ends the start-up before the core has begun.
 */
#include "runner/HeadlessRun.h"

#include "runner/MetricsServer.h"
#include "runner/OpenMetrics.h"
#include "runner/RunAlerts.h"
#include "runner/StatusLines.h"
#include "runner/StatusReading.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/supervisor/ConnectionSupervisor.h"

// Members are initialised in declaration order, which puts m_clock and m_gate before m_core: they
// read the environment and options before those are moved away. m_core, declared last, is also
// destroyed first, while the members its callbacks use still exist.
HeadlessRun::HeadlessRun(RunOptions options, LineSink printLine, RunEnvironment environment,
                         QObject *parent)
    : QObject(parent), m_printLine(std::move(printLine)),
      m_clock(environment.clock ? environment.clock : ConnectionSupervisor::monotonicClock()),
      m_gate(!options.quiet), m_core(std::move(options), std::move(environment))
{
}

// Defined here because the header only forward-declares MetricsServer, and the unique_ptr needs
// the complete type to delete it.
HeadlessRun::~HeadlessRun() = default;

void HeadlessRun::start(std::function<void()> onStartupFailed)
{
    if (const auto &address = m_core.options().metricsListen) {
        m_metrics = std::make_unique<MetricsServer>();
        std::string error;
        const bool allowed = address->address.isLoopback() || m_core.options().metricsPublic;
        if (!allowed) {
            error = address->address.toString().toStdString() +
                    " is not loopback; serving there needs --metrics-public";
        }
        // A refused address never reaches listen(), so the message about loopback is the one
        // logged.
        if (!allowed || !m_metrics->listen(*address, &error)) {
            LogUtil::info("metrics: " + error);
            // Being queued on this object, the call is dropped if the run is destroyed before the
            // event loop gets to it.
            m_metrics.reset();
            // Reported from the event loop, which the caller may not have entered yet.
            QMetaObject::invokeMethod(
                this,
                [onStartupFailed] {
                    if (onStartupFailed)
                        onStartupFailed();
                },
                Qt::QueuedConnection);
            return;
        }
        // Gives the server values to serve before the first status update arrives.
        publishMetrics();
        MetricsAddress bound = *address;
        bound.port = m_metrics->port();
        LogUtil::info("metrics: serving http://" + bound.toString().toStdString() + "/metrics");
        if (!bound.address.isLoopback()) {
            LogUtil::info("metrics: warning: " + bound.address.toString().toStdString() +
                          " is not loopback; anyone who can reach this computer can read the values");
        }
    }
    m_core.start(
        [this](const StatusLines &lines, const StatusReading &reading) {
            printStatus(lines, reading);
            publishMetrics();
        },
        [this] {
            m_core.makeSupervisor().init();
            m_core.watchSleep();
        },
        std::move(onStartupFailed));
}

void HeadlessRun::printStatus(const StatusLines &lines, const StatusReading &reading)
{
    if (!m_printLine) {
        return;
    }
    StatusLineGate::Observation seen;
    // The title is the CPU temperature or a note saying why there is none: a note counts as the mode does.
    seen.mode = lines.lines[0] + (reading.cpuTemp ? std::string() : " | " + lines.title);
    // A non-empty connected name is what counts as being connected, here and in the metrics.
    seen.connected = !Global::instance().blueConnectName.empty();
    for (const QString &name : m_core.alerts().activeNames()) {
        seen.alerts.push_back(name.toStdString());
    }
    seen.temperatures = {reading.cpuTemp,
                         double(reading.envTemp),
                         double(reading.hotTemp),
                         double(reading.letftPanelTemp),
                         double(reading.rightPanelTemp),
                         double(reading.panelTemp)};
    // The gate gets the raw values next to the time, so it judges the readings themselves and not
    // the formatted text.
    if (m_gate.pass(seen, m_clock())) {
        m_printLine(lines.joined());
    }
}

void HeadlessRun::publishMetrics()
{
    if (m_metrics) {
        const Global &global = Global::instance();
        m_metrics->publish(OpenMetrics::exposition(global.fan, global.config, !global.blueConnectName.empty(),
                                                   m_core.alerts().active()));
    }
}
