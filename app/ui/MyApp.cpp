/*
 * Wraps the home page in a margin-free column as the root widget and applies the style to the
 * application.
 */
#include "app/ui/MyApp.h"

#include "timing/TickTimer.h"
#include "app/ui/HomePage.h"
#include "app/ui/components/AppStyle.h"

#include <QApplication>
#include <QVBoxLayout>

void MyApp::setUpApplication(QApplication &app)
{
    // The style loads a bundled font when the configuration names one.
    AppStyle::apply(app);
}

MyApp::MyApp(ConnectionSupervisor &supervisor, const TemperatureHistory &history, QWidget *parent,
             std::unique_ptr<TickTimer> bannerTimer)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("myApp"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // bannerTimer is move-only, so it is handed straight on and is empty for the rest of this
    // constructor.
    m_home = new HomePage(supervisor, history, this, std::move(bannerTimer));
    column->addWidget(m_home);
}
