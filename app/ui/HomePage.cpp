#include "app/ui/HomePage.h"

#include "app/account/Account.h"
#include "app/core/Global.h"
#include "app/core/UserStore.h"
#include "app/i18n/MyLocalizations.h"
#include "app/supervisor/ConnectionSupervisor.h"
#include "timing/TickTimer.h"
#include "app/ui/BannerCarousel.h"
#include "app/ui/LoginPanel.h"
#include "app/ui/TabHost.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/BottomBar.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/PopRoute.h"
#include "app/ui/screens/HistoryPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

HomePage::HomePage(ConnectionSupervisor &supervisor, const TemperatureHistory &history, QWidget *parent,
                   std::unique_ptr<TickTimer> bannerTimer)
    : QWidget(parent), m_supervisor(supervisor), m_temperatures(history)
{
    setObjectName(QStringLiteral("homePage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = new BannerCarousel(this, std::move(bannerTimer));
    m_banner->setImages({QString::fromLatin1(BannerCarousel::kPlaceholder)});
    column->addWidget(m_banner, kBannerStretch);

    m_tabs = new TabHost(this);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, kRowEndGap, 0);
    row->setSpacing(8);
    row->addWidget(m_tabs->tabBar(), 0, Qt::AlignBottom);
    row->addStretch(1);

    m_loginArea = new QStackedWidget(this);
    m_loginArea->setObjectName(QStringLiteral("loginArea"));
    m_loginArea->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_loginButton = new QPushButton(m_loginArea);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    auto *signedIn = new QWidget(m_loginArea);
    signedIn->setObjectName(QStringLiteral("signedIn"));
    auto *signedInRow = new QHBoxLayout(signedIn);
    signedInRow->setContentsMargins(0, 0, 0, 0);
    signedInRow->setSpacing(4);
    m_standbyButton = new QPushButton(signedIn);
    m_standbyButton->setObjectName(QStringLiteral("standbyButton"));
    m_greeting = new QLabel(signedIn);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    m_greeting->setTextFormat(Qt::PlainText);
    m_logoutButton = new QPushButton(signedIn);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    signedInRow->addWidget(m_standbyButton);
    signedInRow->addWidget(m_greeting);
    signedInRow->addWidget(m_logoutButton);
    m_loginArea->addWidget(m_loginButton);
    m_loginArea->addWidget(signedIn);
    row->addWidget(m_loginArea, 0, Qt::AlignVCenter);
    column->addLayout(row);

    column->addWidget(m_tabs, kContentStretch);
    m_bottomBar = new BottomBar(this);
    column->addWidget(m_bottomBar);

    connect(m_bottomBar, &BottomBar::historyRequested, this, [this] { openHistory(); });
    connect(m_loginButton, &QPushButton::clicked, this, [this] { openLogin(); });
    connect(m_standbyButton, &QPushButton::clicked, this, [this] { toggleStandby(); });
    connect(m_logoutButton, &QPushButton::clicked, this, [this] { signOut(); });

    // The supervisor says when the page must redraw (language, font, account, a new connection); the page
    // itself applies a new font and reloads the banners on a sign-in or sign-out.
    m_supervisor.onRebuild = [this] { refresh(); };
    // A notice that asks for an account offers this page's sign-in panel.
    setSignInOpener([this] { openLogin(); });
    m_events = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<FontChangeEvent>(event)) {
            AppStyle::applyConfiguredFont();
            refresh();
        } else if (std::holds_alternative<LoginOrLogoutEvent>(event)) {
            loadBanners();
        }
    });
    refresh();
    loadBanners();
}

HomePage::~HomePage()
{
    *m_alive = false;
    m_supervisor.onRebuild = nullptr;
    setSignInOpener({});
}

void HomePage::refresh()
{
    const Global &global = Global::instance();
    m_tabs->retranslate();
    m_banner->retranslate();
    m_loginButton->setText(i18n::qtr("登录"));
    m_standbyButton->setText(i18n::qtr(m_supervisor.holdOn() ? "启动" : "待机"));
    m_logoutButton->setText(i18n::qtr("退出"));
    const bool signedIn = global.user.has_value();
    if (signedIn) {
        // One space between greeting and name, also where the translation ends in a space of its own.
        QString greeting = i18n::qtr("欢迎您，");
        while (greeting.endsWith(QLatin1Char(' '))) {
            greeting.chop(1);
        }
        m_greeting->setText(greeting + QLatin1Char(' ') +
                            QString::fromStdString(global.user->userName.value_or(std::string())));
    }
    m_loginArea->setCurrentIndex(signedIn ? 1 : 0);
    // The stack is as wide as the page it shows.
    m_loginArea->setFixedWidth(m_loginArea->currentWidget()->sizeHint().width());
    m_bottomBar->refresh();
}

void HomePage::loadBanners()
{
    std::weak_ptr<bool> alive = m_alive;
    Account::loadSwiperImages([this, alive](const QStringList &images) {
        if (alive.expired()) {
            return;
        }
        m_banner->setImages(images);
    });
}

void HomePage::openHistory()
{
    // A route that is closing is still there until it is deleted: a new one opens then.
    if (m_historyRoute && !m_historyRoute->isClosing()) {
        return;
    }
    m_historyRoute = Util::push(this, new HistoryPanel(m_temperatures));
}

void HomePage::openLogin()
{
    // One login panel at a time; one that is on its way out no longer counts.
    if (m_loginRoute && !m_loginRoute->isClosing()) {
        return;
    }
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("loginPanelFrame"));
    panel->setProperty(AppStyle::kPanelProperty, true);
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(createLoginPanel(panel));
    m_loginRoute = PopRoute::push(this, panel, [](const QSize &window) {
        return QRect((window.width() - kLoginPanelWidth) / 2, (window.height() - kLoginPanelHeight) / 2,
                     kLoginPanelWidth, kLoginPanelHeight);
    });
    if (m_loginRoute) {
        // A sign-in made in the panel shows as soon as it has closed.
        connect(m_loginRoute, &PopRoute::popped, this, [this] { refresh(); });
    }
}

void HomePage::toggleStandby()
{
    // Mode 0, holdOn inverted, the standby command, the disconnection.
    m_supervisor.toggleStandby();
    refresh();
}

void HomePage::signOut()
{
    // The login button shows at once; the stored account goes next and the event follows once it has.
    // The service is told too, so that the token ends there as well; nothing waits for its answer.
    Account::logout();
    Global::instance().user.reset();
    refresh();
    UserStore::clear([] { eventBus().fire(LoginOrLogoutEvent{}); });
}
