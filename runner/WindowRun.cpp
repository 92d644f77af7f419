/*
 * Runs the application with a window and a tray icon, joining the application's side and the
 * plug-in's side through the two ends of m_link. start() builds the window, tray, radio, plug-in
 * and menu bridge in that order, then hands hooks to runStartup(), which calls back into startUi()
 * for the supervisor and the pages. From then on status records flow through the bridge to the
 * tray, and mode choices flow back the same way. The destructor takes the parts down explicitly,
 * because they hold references to one another.
 */
#include "runner/WindowRun.h"

#include "runner/MainWindow.h"
#include "runner/PluginHost.h"
#include "runner/StatusLines.h"
#include "runner/StatusMenuBridge.h"
#include "runner/TrayMenu.h"

#include "app/Startup.h"
#include "app/account/Request.h"
#include "app/account/UserRefresh.h"
#include "app/channels/LocalMacMethod.h"
#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/core/HistoryRecorder.h"
#include "app/core/TemperatureHistory.h"
#include "app/core/LogUtil.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "app/supervisor/QtTickTimer.h"
#include "app/ui/HomePage.h"
#include "app/ui/MyApp.h"
#include "app/ui/components/BottomBar.h"
#include "plugin/ble/Radio.h"
#include "plugin/bluez/BluezRadioFactory.h"
#include "plugin/host/CpuTemperatureSource.h"
#include "plugin/sensors/PlatformSensors.h"
#include "sim/SimulatedWorld.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QSystemTrayIcon>

WindowRun::WindowRun(RunOptions options, HeadlessEnvironment environment,
                     std::function<std::unique_ptr<TickTimer>()> makeBannerTimer, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_env(std::move(environment)),
      m_makeBannerTimer(std::move(makeBannerTimer))
{
    // Clocks and the timer factory left empty get real ones here, so later code can call them
    // unchecked. simClock and bleClock are passed on as they come.
    if (!m_env.clock) {
        m_env.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
    if (!m_env.makeTimer) {
        m_env.makeTimer = [] { return std::make_unique<QtTickTimer>(); };
    }
    if (!m_env.wallClock) {
        m_env.wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
}

WindowRun::~WindowRun()
{
    // The window and the application's side first: nothing may call into the plug-in while it goes.
    m_window.reset();
    // The supervisor was built on references to the two method instances, so it goes before they
    // are reset.
    m_supervisor.reset();
    m_history.reset();
    NativeMethod::resetForTests();
    LocalMacMethod::resetForTests();
    m_tray.reset();
    m_menu.reset();
    // The plug-in was given the radio and the CPU source without owning them. Their owners
    // (m_world, m_realRadio, m_hostCpu) are not reset here and go later with the other members, so
    // it must go first.
    m_plugin.reset();
}

void WindowRun::start(std::function<void()> onStartupFailed)
{
    // The window and the status menu come first, as the toolkit's would: the plug-ins register against the
    // window, and the status lines exist before the application says anything.
    // Closing the window hides it; the tray keeps the application running until "退出".
    QApplication::setQuitOnLastWindowClosed(false);
    // Every way of quitting (the tray's "退出", SIGTERM, the end of the session) reaches the application as a
    // quit request, which closes the windows first: the window must let that close through.
    QCoreApplication::instance()->installEventFilter(this);
    m_window = std::make_unique<MainWindow>();
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_window->setTrayAvailable(trayAvailable);
    if (!trayAvailable) {
        LogUtil::info("no system tray found; closing the window minimises it");
    }
    TrayMenu::Actions actions;
    actions.modeChange = [this](int mode) {
        // The tray exists before the bridge does, so a mode picked in between is dropped.
        if (m_menu) {
            m_menu->sendModeChange(mode);
        }
    };
    actions.toggleWindow = [this] { m_window->toggle(); };
    actions.quit = [this] { quit(); };
    actions.showHistory = [this] { showHistory(); };
    // This is the state startUi() will bring about, not the window's state at this point; the tray
    // starts out with it.
    const bool shown = !m_options.minimized;
    m_tray = std::make_unique<TrayMenu>(std::move(actions), shown);
    // The destructor drops the window before the tray, so m_tray is still there if this fires
    // while the window goes.
    m_window->onShownChanged = [this](bool isShown) { m_tray->setWindowShown(isShown); };
    m_window->onFirstPaint = [] { LogUtil::info("window: first paint"); };
    m_tray->show();

    // Plain pointers to objects owned by members. Both branches must set cpu, because it is
    // dereferenced for the plug-in below.
    Radio *radio = nullptr;
    CpuTemperatureSource *cpu = nullptr;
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
            LogUtil::info(
                "no Bluetooth adapter found; the radio stays off until one appears (try --simulate)");
        }
        m_realRadio = makeBluezRadio();
        radio = m_realRadio.get();
    }

    // The plug-in first, then the status-menu channel.
    m_plugin = std::make_unique<PluginHost>(m_link.nativeEnd(), radio, *cpu, m_env.bleClock);
    m_menu = std::make_unique<StatusMenuBridge>(
        m_link.nativeEnd(),
        [this](const StatusLines &lines, const channel::Value &record) { onStatusLines(lines, record); });

    // Attached once the plug-in and the bridge are on the native end and before runStartup(),
    // whose hooks already call NativeMethod.
    NativeMethod::instance().attach(m_link.appEnd());
    LocalMacMethod::instance().attach(m_link.appEnd());
    // Set before startup begins, so a request made by one of its hooks already goes to the chosen
    // service.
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
    // Keeps two cases apart: a failed call replies with no value, while a successful call that has
    // no text replies with an empty string.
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
    hooks.startUi = [this] { startUi(); };
    runStartup(std::move(hooks),
               [onStartupFailed = std::move(onStartupFailed)](const StartupOutcome &outcome) {
                   // Only failure is reported from here; success shows through the startUi hook
                   // and onUiStarted.
                   if (!outcome.ok && onStartupFailed) {
                       onStartupFailed();
                   }
               });
}

void WindowRun::startUi()
{
    Global &global = Global::instance();
    // The name and the auto-connect flag go into the configuration before the supervisor is
    // created and initialised, and are saved along with it.
    if (m_options.connectName) {
        global.config.blueAutoConnectName = *m_options.connectName;
        global.config.blueAutoConnect = true;
        global.saveConfig();
    }
    m_history = std::make_unique<HistoryRecorder>(TemperatureHistory::shared(), m_env.wallClock,
                                                  m_options.historyFile.value_or(QString()));
    if (m_options.metricsListen) {
        LogUtil::info("--metrics-listen serves in the headless run only; ignored");
    }
    // The order matters: MyApp takes a reference to the supervisor, and init() comes only after
    // the pages are in the window, so they exist before the supervisor starts work.
    m_supervisor = std::make_unique<ConnectionSupervisor>(
        NativeMethod::instance(), LocalMacMethod::instance(), m_env.clock, m_env.makeTimer());
    m_app = new MyApp(*m_supervisor, nullptr, m_makeBannerTimer ? m_makeBannerTimer() : nullptr);
    m_window->setContent(m_app);
    m_supervisor->init();
    if (m_options.minimized) {
        m_window->hideToTray();
    } else {
        m_window->bringToFront();
    }
    // Comes last, so a listener finds the supervisor initialised and the window already shown or
    // hidden.
    if (onUiStarted) {
        onUiStarted();
    }
}

void WindowRun::bringToFront()
{
    // Without a window, as before start(), the call does nothing.
    if (m_window) {
        m_window->bringToFront();
    }
}

void WindowRun::quit()
{
    // Marked before the quit request, because that request closes the windows and the window must
    // already know that this close is final.
    if (m_window) {
        m_window->setQuitting(true);
    }
    QCoreApplication::quit();
}

bool WindowRun::eventFilter(QObject *watched, QEvent *event)
{
    // Covers quits that do not come through quit(). The event is only observed: the base class's
    // result lets it travel on to the application.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && m_window) {
        m_window->setQuitting(true);
    }
    return QObject::eventFilter(watched, event);
}

void WindowRun::onStatusLines(const StatusLines &lines, const channel::Value &record)
{
    m_tray->showLines(lines);
    const Global &global = Global::instance();
    // Judged from the shared fan state and configuration, not from the record passed in.
    m_tray->setWarning(BottomBar::condensationWarning(global.fan, global.config));
    // The chosen mode goes out once the unit has reported a mode, so its protocol generation is known.
    if (m_options.mode && !m_modeSent) {
        const channel::Value *mode = record.find("mode");
        if (mode && mode->isInt() && *mode->ifInt() != -1) {
            // Set before sending, so the command line's mode goes out at most once per run and a
            // later choice by the user is not overridden. A record without a mode, or with -1,
            // leaves it unset and the next record is tried. No outcome handler is given, so a
            // refused mode is not sent again.
            m_modeSent = true;
            m_menu->sendModeChange(*m_options.mode);
        }
    }
}

void WindowRun::showHistory()
{
    // m_app is set in startUi(), but the tray can ask for the history earlier; such a request is
    // ignored.
    if (!m_app || !m_window) {
        return;
    }
    m_window->bringToFront();
    m_app->homePage()->openHistory();
}
