#include "runner/window/WindowRun.h"

#include "runner/window/DesktopColorScheme.h"
#include "runner/window/DesktopNotifier.h"
#include "runner/window/MainWindow.h"
#include "runner/RunAlerts.h"
#include "runner/StatusLines.h"
#include "runner/StatusReading.h"
#include "runner/StatusMenuBridge.h"
#include "runner/window/TrayMenu.h"

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "app/ui/HomePage.h"
#include "app/ui/MyApp.h"
#include "app/i18n/MyLocalizations.h"
#include "app/models/CondensationWarning.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/Dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QSystemTrayIcon>

namespace
{

// The window's run measures on the wall clock unless told otherwise.
RunEnvironment withWallClock(RunEnvironment environment)
{
    if (!environment.clock) {
        environment.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
    return environment;
}

// What the user reads when a mode chosen in the tray was not sent (keys of the string tables).
const char *modeRefusalText(ModeSwitchOutcome::Kind kind)
{
    switch (kind) {
    case ModeSwitchOutcome::Kind::NotConnected:
        return "未连接设备，模式未切换";
    case ModeSwitchOutcome::Kind::NoDifference:
        return "该模式的温差未设置或超出范围，模式未切换";
    case ModeSwitchOutcome::Kind::TooFast:
        return "模式切换过于频繁，请稍后再试";
    default:
        return "模式未切换";
    }
}

} // namespace

WindowRun::WindowRun(RunOptions options, RunEnvironment environment,
                     std::function<std::unique_ptr<TickTimer>()> makeBannerTimer, QObject *parent)
    : QObject(parent), m_makeBannerTimer(std::move(makeBannerTimer)),
      m_core(std::move(options), withWallClock(std::move(environment)))
{
}

WindowRun::~WindowRun()
{
    m_saveFailures.cancel();
    // The window and the application's side first: nothing may call into the plug-in while it goes.
    m_window.reset();
    m_core.alerts().onNotice = nullptr;
    m_core.stopApplicationSide();
    m_tray.reset();
    m_core.stopNativeSide();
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
    // A panel whose tray starts after this program does is used as soon as it is there.
    m_window->setTrayProbe([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    if (!trayAvailable) {
        LogUtil::info("no system tray found; closing the window minimises it");
    }
    TrayMenu::Actions actions;
    actions.modeChange = [this](int mode) {
        if (StatusMenuBridge *menu = m_core.menu()) {
            menu->sendModeChange(mode, [this](const ModeSwitchOutcome &outcome) { showModeOutcome(outcome); });
        }
    };
    actions.toggleWindow = [this] { m_window->toggle(); };
    actions.quit = [this] { quit(); };
    actions.showHistory = [this] { showHistory(); };
    const bool shown = !m_core.options().minimized;
    m_tray = std::make_unique<TrayMenu>(std::move(actions), shown);
    m_window->onShownChanged = [this](bool isShown) { m_tray->setWindowShown(isShown); };
    m_window->onFirstPaint = [] { LogUtil::info("window: first paint"); };
    m_tray->show();
    m_saveFailures = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<SaveFailedEvent>(event) && !m_saveFailureShown && m_window) {
            m_saveFailureShown = true;
            alter(m_window.get(), i18n::qtr("设置或历史记录无法保存，本次运行的更改不会保留"));
        }
    });

    m_notifier = std::make_unique<DesktopNotifier>(m_core.notificationBus());
    // The window, its charts and dialogs follow the desktop's light or dark preference, live.
    m_colorScheme = std::make_unique<DesktopColorScheme>(m_core.notificationBus(), AppStyle::platformPrefersDark(),
                                                         [](bool dark) { AppStyle::setDark(dark); });
    m_colorScheme->start();
    m_core.alerts().onNotice = [this](const AlertMonitor::Notice &notice, const QString &text) {
        m_notifier->notify(notice.alert, text);
    };

    m_core.start(
        [this](const StatusLines &lines, const StatusReading &reading) {
            m_tray->showLines(lines);
            // The condensation warning names the dew point, so the condensation alert adds nothing to it.
            QStringList warnings = m_core.alerts().activeTexts(Alert::Condensation);
            const QString condensation = condensationWarning(reading.fan(), Global::instance().config);
            if (!condensation.isEmpty()) {
                warnings.prepend(condensation);
            }
            m_tray->setWarning(warnings.join(QLatin1Char('\n')));
        },
        [this] { startUi(); }, std::move(onStartupFailed));
}

void WindowRun::startUi()
{
    if (m_core.options().metricsListen) {
        LogUtil::info("--metrics-listen serves in the headless run only; ignored");
    }
    ConnectionSupervisor &supervisor = m_core.makeSupervisor();
    m_app = new MyApp(supervisor, m_core.temperatureHistory(), nullptr,
                      m_makeBannerTimer ? m_makeBannerTimer() : nullptr);
    m_window->setContent(m_app);
    supervisor.init();
    m_core.watchSleep();
    if (m_core.options().minimized) {
        m_window->hideToTray();
    } else {
        m_window->bringToFront();
    }
    if (onUiStarted) {
        onUiStarted();
    }
}

void WindowRun::bringToFront()
{
    if (m_window) {
        m_window->bringToFront();
    }
}

void WindowRun::quit()
{
    if (m_window) {
        m_window->setQuitting(true);
    }
    QCoreApplication::quit();
}

bool WindowRun::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && m_window) {
        m_window->setQuitting(true);
    }
    return QObject::eventFilter(watched, event);
}

void WindowRun::showModeOutcome(const ModeSwitchOutcome &outcome)
{
    if (outcome.done()) {
        return;
    }
    LogUtil::info("tray: mode not switched: " + outcome.message);
    // Told once: while the notice is open, further refusals add nothing to it.
    if (m_modeNotice) {
        return;
    }
    const QString text = i18n::qtr(modeRefusalText(outcome.kind));
    if (m_window && m_window->isVisible()) {
        m_modeNotice = alter(m_window.get(), text);
    } else if (m_tray && m_tray->trayIcon()) {
        m_tray->trayIcon()->showMessage(i18n::qtr("提示"), text, QSystemTrayIcon::Warning);
    }
}

void WindowRun::showHistory()
{
    if (!m_app || !m_window) {
        return;
    }
    m_window->bringToFront();
    m_app->homePage()->openHistory();
}
