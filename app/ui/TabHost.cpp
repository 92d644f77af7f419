#include "app/ui/TabHost.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/TabPages.h"

#include <QTabBar>
#include <QVBoxLayout>

TabHost::TabHost(QWidget *parent, PageFactory factory)
    : QWidget(parent), m_factory(factory ? std::move(factory) : PageFactory(createTabPage))
{
    setObjectName(QStringLiteral("tabHost"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(false);
    m_tabBar->setElideMode(Qt::ElideNone);
    for (int i = 0; i < kTabCount; ++i) {
        m_tabBar->addTab(QString());
    }
    retranslate();
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) { showPage(index); });
    showPage(0);
    m_events = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<LangChangeEvent>(event)) {
            retranslate();
            showPage(currentIndex());
        }
    });
}

int TabHost::currentIndex() const
{
    return m_tabBar->currentIndex();
}

void TabHost::setCurrentIndex(int index)
{
    m_tabBar->setCurrentIndex(index);
}

void TabHost::retranslate()
{
    for (int i = 0; i < kTabCount; ++i) {
        m_tabBar->setTabText(i, i18n::qtr(kTabTitles[i]));
    }
}

void TabHost::showPage(int index)
{
    if (m_page) {
        // Deleted on the next turn of the loop: the change may come from inside the old page itself.
        m_page->hide();
        layout()->removeWidget(m_page);
        m_page->deleteLater();
        m_page = nullptr;
    }
    m_page = m_factory(index, this);
    if (m_page) {
        m_page->setObjectName(m_page->objectName().isEmpty() ? QStringLiteral("tabPage%1").arg(index)
                                                             : m_page->objectName());
        layout()->addWidget(m_page);
        m_page->show();
    }
}
