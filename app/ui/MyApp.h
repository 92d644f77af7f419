#pragma once

#include <QWidget>

#include <memory>

class ConnectionSupervisor;
class TemperatureHistory;
class HomePage;
class QApplication;
#include "timing/TickTimer.h"

// The application's root view: the home page as its only page, in the configured font with blue as the
// primary colour.
class MyApp : public QWidget
{
    Q_OBJECT
public:
    // Style, palette and font for the whole application; once, before the first window.
    static void setUpApplication(QApplication &app);

    // supervisor and history must outlive the application's widget.
    explicit MyApp(ConnectionSupervisor &supervisor, const TemperatureHistory &history,
                   QWidget *parent = nullptr, std::unique_ptr<TickTimer> bannerTimer = {});

    HomePage *homePage() const { return m_home; }

private:
    HomePage *m_home;
};
