#pragma once

#include "app/core/EventBus.h"

#include <QWidget>

#include <functional>

class QTabBar;

// The home page's tabs: a tab bar (placed by the home page in its tab row) and the area below it that shows
// the selected tab's page. Only that page is alive: it is built when its tab is selected and deleted, with
// its subscriptions, when another one is. A change of language builds the shown page again, so every text
// on it is in the new language, whatever page it is.
class TabHost : public QWidget
{
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget *(int index, QWidget *parent)>;

    // factory: createTabPage by default; tests pass their own.
    explicit TabHost(QWidget *parent = nullptr, PageFactory factory = {});

    QTabBar *tabBar() const { return m_tabBar; }
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget *currentPage() const { return m_page; }

    // Tab labels in the current language.
    void retranslate();

private:
    void showPage(int index);

    PageFactory m_factory;
    QTabBar *m_tabBar;
    QWidget *m_page = nullptr;
    Subscription m_events;
};
