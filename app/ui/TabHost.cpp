/*
 * Keeps one tab page alive at a time. Clicks, shortcuts and setCurrentIndex() change the tab bar's
 * index, and its currentChanged signal makes showPage() replace the page. Start-up and a language
 * change call showPage() directly, because the index stays the same there.
 */
#include "app/ui/TabHost.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/TabPages.h"

#include "app/ui/components/PopRoute.h"

#include <QShortcut>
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
    // Connected after the tabs are added: the first addTab() already emits currentChanged, and
    // showPage(0) below builds that page.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) { showPage(index); });
    // Ctrl+Tab and Ctrl+Page Down go to the next tab, Ctrl+Shift+Tab and Ctrl+Page Up to the one before,
    // round the ends, anywhere in the window but under an open panel.
    const auto step = [this](int by) {
        if (PopRoute::anyOpen(PopRoute::hostOf(this)))
            return;
        // Adding kTabCount keeps the sum from going negative: one step back from tab 0 gives (0 -
        // 1 + 4) % 4 = 3.
        setCurrentIndex((currentIndex() + by + kTabCount) % kTabCount);
    };
    // Shift with Tab can arrive as Key_Backtab or as Key_Tab, so both are bound.
    for (const auto &[keys, by] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [step, by = by] { step(by); });
    }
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
    // Selecting the tab already shown emits nothing, so its page is not rebuilt.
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
    // The factory may return null, as createTabPage does outside 0-3; the area then stays empty.
    m_page = m_factory(index, this);
    if (m_page) {
        // A name the page gave itself is kept; an unnamed page of tab 2 becomes "tabPage2".
        m_page->setObjectName(m_page->objectName().isEmpty() ? QStringLiteral("tabPage%1").arg(index)
                                                             : m_page->objectName());
        layout()->addWidget(m_page);
        m_page->show();
    }
}
