#pragma once

#include "runner/RunCore.h"
#include "runner/RunOptions.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/core/EventBus.h"
#include "app/protocol/ModeSwitchOutcome.h"
#include "timing/TickTimer.h"

class ConnectionSupervisor;
class DesktopColorScheme;
class DesktopNotifier;
class MainWindow;
class MyApp;
class SimulatedWorld;
class TrayMenu;

// The application with its window: the plug-in on the native end of the link, the status menu in the tray,
// the main window, and the application's start-up, which ends by showing the home page with its connection
// supervisor. The options of the headless run work the same.
class WindowRun : public QObject
{
    Q_OBJECT
public:
    // environment: as for the headless run (tests inject clocks and timers); makeBannerTimer likewise for the
    // carousel.
    WindowRun(RunOptions options, RunEnvironment environment = {},
              std::function<std::unique_ptr<TickTimer>()> makeBannerTimer = {}, QObject *parent = nullptr);
    ~WindowRun() override;

    // Builds the window and the tray, registers the plug-in, opens the status-menu channel and runs the
    // start-up. onStartupFailed runs when a start-up step fails.
    void start(std::function<void()> onStartupFailed);

    // Shows the window (a second start of the application asks for this).
    void bringToFront();
    // Ends the run: lets the window close and leaves the event loop.
    void quit();

    MainWindow *window() const { return m_window.get(); }
    TrayMenu *tray() const { return m_tray.get(); }
    MyApp *app() const { return m_app; }
    SimulatedWorld *world() const { return m_core.world(); }
    ConnectionSupervisor *supervisor() const { return m_core.supervisor(); }

    // Runs once the home page is up (tests, the screenshot tool).
    std::function<void()> onUiStarted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startUi();
    void showHistory();
    // A mode chosen in the tray that was not sent: the reason, in a notice over the window (or from the tray
    // while the window is hidden).
    void showModeOutcome(const ModeSwitchOutcome &outcome);

    std::function<std::unique_ptr<TickTimer>()> m_makeBannerTimer;
    RunCore m_core;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TrayMenu> m_tray;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<DesktopColorScheme> m_colorScheme;
    MyApp *m_app = nullptr;
    // A failed save is told once a run: after the first, the user knows the disk or folder is the problem.
    Subscription m_saveFailures;
    bool m_saveFailureShown = false;
    QPointer<QDialog> m_modeNotice;
};
