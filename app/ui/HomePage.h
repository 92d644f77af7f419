#pragma once

#include "app/core/EventBus.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class BannerCarousel;
class BottomBar;
class ConnectionSupervisor;
#include "app/ui/components/PopRoute.h"
class QLabel;
class QPushButton;
class QStackedWidget;
class TabHost;
class TemperatureHistory;
#include "timing/TickTimer.h"

// The only page of the main window: banner carousel, the tab row with the login area, the selected tab's
// page and the status strip. It shows the connection supervisor's standby flag and drives it with its
// start/standby button; the supervisor tells it when to redraw.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    // Share of the height left by the tab row and the status strip: banner 2, tab content 7.
    static constexpr int kBannerStretch = 2;
    static constexpr int kContentStretch = 7;
    static constexpr int kRowEndGap = 20;

    // supervisor and history (the temperature history its history panel shows) must outlive the page.
    // bannerTimer: the carousel's auto-advance timer (a Qt timer when null).
    explicit HomePage(ConnectionSupervisor &supervisor, const TemperatureHistory &history,
                      QWidget *parent = nullptr, std::unique_ptr<TickTimer> bannerTimer = {});
    ~HomePage() override;

    // Copies the shared records and the language into the page.
    void refresh();

    // Opens the history panel over the page (the status strip's history button, the tray menu); a panel that
    // is open already stays the only one.
    void openHistory();
    PopRoute *historyRoute() const { return m_historyRoute; }

    // Asks the account service for the banner addresses (at start and on every sign-in or sign-out).
    void loadBanners();

    BannerCarousel *banner() const { return m_banner; }
    TabHost *tabs() const { return m_tabs; }
    BottomBar *bottomBar() const { return m_bottomBar; }
    PopRoute *loginRoute() const { return m_loginRoute; }

private:
    void openLogin();
    void toggleStandby();
    void signOut();

    ConnectionSupervisor &m_supervisor;
    const TemperatureHistory &m_temperatures;
    BannerCarousel *m_banner;
    TabHost *m_tabs;
    BottomBar *m_bottomBar;
    QStackedWidget *m_loginArea;
    QPushButton *m_loginButton;
    QPushButton *m_standbyButton;
    QLabel *m_greeting;
    QPushButton *m_logoutButton;
    QPointer<PopRoute> m_loginRoute;
    QPointer<PopRoute> m_historyRoute;
    Subscription m_events;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
