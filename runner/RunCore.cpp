/*
 * Wires one run together and owns its parts: start() builds the native end of m_link, attaches the
 * application's channels to the other end and runs the start-up steps, after which the owner calls
 * makeSupervisor() and then watchSleep(). From then on StatusMenuBridge drives the run: each
 * update passes through onStatusLines(), which feeds the alerts, the owner's sink and the control
 * interface in that order. m_pendingMode and m_unitReported tie that path to chooseMode(), so a
 * mode chosen early waits for a unit that has reported one.
 */
#include "runner/RunCore.h"

#include "runner/ControlAdapter.h"
#include "runner/LogindSleepMonitor.h"
#include "runner/PluginHost.h"
#include "runner/RunAlerts.h"
#include "runner/StatusLines.h"
#include "runner/StatusMenuBridge.h"
#include "runner/StatusReading.h"

#include "app/Startup.h"
#include "app/account/Request.h"
#include "app/account/UserRefresh.h"
#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/HistoryRecorder.h"
#include "app/core/LogUtil.h"
#include "app/core/TemperatureHistory.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "timing/QtTickTimer.h"
#include "plugin/radio/Radio.h"
#include "plugin/bluez/BluezRadioFactory.h"
#include "plugin/host/CpuTemperatureSource.h"
#include "plugin/PlatformSensors.h"
#include "sim/SimulatedWorld.h"

#include <QDateTime>

// m_pendingMode is read from m_options, not from the parameter, which has been moved from by then.
// This relies on m_options being declared before m_pendingMode in the class.
RunCore::RunCore(RunOptions options, RunEnvironment environment)
    : m_options(std::move(options)), m_env(std::move(environment)),
      m_temperatures(std::make_unique<TemperatureHistory>()), m_pendingMode(m_options.mode)
{
    // Filling the empty factories here lets makeSupervisor() call makeTimer and hand on wallClock
    // without testing them. `clock` may stay empty, so the alerts choose their fallback themselves
    // below.
    if (!m_env.makeTimer) {
        m_env.makeTimer = [] { return std::make_unique<QtTickTimer>(); };
    }
    if (!m_env.wallClock) {
        m_env.wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
    // The alerts measure on the supervisor's clock.
    m_alerts =
        std::make_unique<RunAlerts>(m_env.clock ? m_env.clock : ConnectionSupervisor::monotonicClock());
}

RunCore::~RunCore()
{
    // Both halves run here even if the owner never called them. Left to reverse declaration order,
    // m_control would go before m_supervisor and the channel singletons would not be released.
    stopApplicationSide();
    stopNativeSide();
}

ControlService *RunCore::control() const
{
    // Null before start() and again after stopNativeSide().
    return m_control ? &m_control->service() : nullptr;
}

void RunCore::stopApplicationSide()
{
    // The sleep monitor was made from a reference to the supervisor, so it goes first. The
    // supervisor in turn was given both channel objects, so they are released only after it is
    // gone.
    m_sleepMonitor.reset();
    m_supervisor.reset();
    m_history.reset();
    NativeMethod::release();
    LocalMacMethod::release();
}

void RunCore::stopNativeSide()
{
    // The reverse of the order in start(). The radio and the CPU source are not reset here: the
    // plug-in was given them without ownership, and their owning members are declared before
    // m_plugin, so they outlive it.
    m_control.reset();
    m_menu.reset();
    m_plugin.reset();
}

void RunCore::start(LinesSink onLines, std::function<void()> startUi, std::function<void()> onStartupFailed)
{
    m_onLines = std::move(onLines);
    Radio *radio = nullptr;
    CpuTemperatureSource *cpu = nullptr;
    // `radio` and `cpu` only borrow. In a simulated run m_world owns both; otherwise m_realRadio
    // and m_hostCpu do.
    if (m_options.simulate) {
        m_world = std::make_unique<SimulatedWorld>(m_options.sim, m_env.simClock);
        radio = &m_world->radio();
        cpu = &m_world->cpuTemperature();
        LogUtil::info("simulated radio with ZelvoraSim-3 and ZelvoraSim-0");
    } else {
        m_hostCpu = PlatformSensors::cpuTemperatureSource(std::string());
        cpu = m_hostCpu.get();
        preferBluezDbusBackend();
        if (!bluezAdapterPresent()) {
            // The radio still starts and reports itself powered off; it picks an adapter up when one appears.
            LogUtil::info(
                "no Bluetooth adapter found; the radio stays off until one appears (try --simulate)");
        }
        m_realRadio = makeBluezRadio();
        radio = m_realRadio.get();
    }

    // Native side first, as the toolkit's would: the plug-in, then the status-menu channel.
    m_plugin = std::make_unique<PluginHost>(m_link.nativeEnd(), radio, *cpu, m_env.bleClock);
    m_menu = std::make_unique<StatusMenuBridge>(
        m_link.nativeEnd(),
        [this](const StatusLines &lines, const StatusReading &reading) { onStatusLines(lines, reading); });

    m_control =
        std::make_unique<ControlAdapter>(*this, m_env.controlBus.value_or(QDBusConnection::sessionBus()));

    // Then the application.
    NativeMethod::instance().attach(m_link.appEnd());
    LocalMacMethod::instance().attach(m_link.appEnd());
    // Set before runStartup(), so the start-up steps run with the overriding address in place.
    if (m_options.accountService) {
        Request::instance().setBaseAddress(*m_options.accountService);
    }

    StartupHooks hooks;
    hooks.loadUser = [](StartupHooks::Done done) { loadUser(std::move(done)); };
    hooks.getPlatformVersion = [](StartupHooks::TextReply reply) {
        NativeMethod::instance().getPlatformVersion([reply](channel::Result<std::string> r) {
            reply(r ? std::optional<std::string>(r.value()) : std::nullopt);
        });
    };
    // Keeps two cases apart: a failed call replies with no value, while a call that succeeds
    // without a text replies with an empty string.
    auto optionalText = [](StartupHooks::TextReply reply) {
        return [reply](channel::Result<std::optional<std::string>> r) {
            if (!r) {
                reply(std::nullopt);
                return;
            }
            reply(r.value().value_or(std::string()));
        };
    };
    hooks.getVersion = [optionalText](StartupHooks::TextReply reply) {
        NativeMethod::instance().getVersion(optionalText(reply));
    };
    hooks.getBuildVersion = [optionalText](StartupHooks::TextReply reply) {
        NativeMethod::instance().getBuildVersion(optionalText(reply));
    };
    hooks.logPrint = [](const std::string &line) { NativeMethod::instance().logPrint(line); };
    hooks.startUi = std::move(startUi);
    runStartup(std::move(hooks),
               [onStartupFailed = std::move(onStartupFailed)](const StartupOutcome &outcome) {
                   // Success needs nothing here, since start-up then continues through the startUi
                   // hook.
                   if (!outcome.ok && onStartupFailed) {
                       onStartupFailed();
                   }
               });
}

ConnectionSupervisor &RunCore::makeSupervisor()
{
    Global &global = Global::instance();
    // The name goes into the shared configuration before the supervisor is made, so the unit is
    // treated like one remembered earlier; RunAlerts::observe() reads the same two fields. A
    // failed save is only logged, because the values in memory still serve this run.
    if (m_options.connectName) {
        global.config.blueAutoConnectName = *m_options.connectName;
        global.config.blueAutoConnect = true;
        if (!global.saveConfig()) {
            LogUtil::info("--connect " + *m_options.connectName +
                          ": the unit is used for this run but not remembered for the next");
        }
    }
    m_history = std::make_unique<HistoryRecorder>(*m_temperatures, m_env.wallClock,
                                                  m_options.historyFile.value_or(QString()));
    m_supervisor = std::make_unique<ConnectionSupervisor>(
        NativeMethod::instance(), LocalMacMethod::instance(), m_env.clock, m_env.makeTimer());
    return *m_supervisor;
}

void RunCore::watchSleep()
{
    // Without a supervisor there is nothing to follow, so a call before makeSupervisor() has no
    // effect.
    if (m_supervisor) {
        m_sleepMonitor = LogindSleepMonitor::forSupervisor(
            *m_supervisor, m_env.clock,
            m_env.makeSleepWatchdogTimer ? m_env.makeSleepWatchdogTimer() : nullptr,
            m_env.makeSleepReleaseTimer ? m_env.makeSleepReleaseTimer() : nullptr);
    }
}

void RunCore::onStatusLines(const StatusLines &lines, const StatusReading &reading)
{
    // Before the lines go out, so the sink and the control interface see this update's alerts.
    m_alerts->observe(m_supervisor.get());
    if (m_onLines) {
        m_onLines(lines, reading);
    }
    // Renewed on every update, so it drops back to false when a later status carries no reported
    // mode, and chooseMode() stops sending at once.
    m_unitReported = reading.unitReported();
    // The menu bridge exists before the control adapter in start() and outlives it in
    // stopNativeSide(), hence the test.
    if (m_control) {
        m_control->publish(lines, reading);
    }
    // The chosen mode goes out once the unit has reported a mode, so its protocol generation is known.
    if (m_pendingMode && m_unitReported) {
        // The choice is taken out before it is sent, so a status update arriving during the call
        // finds nothing pending and cannot send it twice.
        const int chosen = *m_pendingMode;
        m_pendingMode.reset();
        m_menu->sendModeChange(chosen);
    }
}

void RunCore::chooseMode(int mode, std::function<void(const ModeSwitchOutcome &outcome)> done)
{
    if (m_unitReported && m_menu) {
        // A direct choice replaces one still waiting; otherwise the older mode would go out with a
        // later update and undo this one.
        m_pendingMode.reset();
        m_menu->sendModeChange(mode, std::move(done));
        return;
    }
    // Only callers that pass `done` are turned away here. A choice without a callback is kept even
    // with no unit connected, and goes out when one reports its mode.
    if (done && Global::instance().blueConnectName.empty()) {
        // Asked of a run without a unit: nothing is sent now, and nothing goes out behind the caller's back
        // when a unit turns up later.
        done(ModeSwitchOutcome{ModeSwitchOutcome::Kind::NotConnected, "no unit is connected; " +
                                                                          ModeSwitchOutcome::modeName(mode) +
                                                                          " mode not sent"});
        return;
    }
    // There is room for one waiting mode, so the last choice wins: 1 followed by 3 before the
    // first report sends only 3, although the caller of 1 has already heard Queued.
    m_pendingMode = mode;
    if (done) {
        done(ModeSwitchOutcome{ModeSwitchOutcome::Kind::Queued,
                               ModeSwitchOutcome::modeName(mode) +
                                   " mode goes to the unit once it has reported its mode"});
    }
}
