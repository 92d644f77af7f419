#pragma once

class QWidget;

// The pages of the home page's four tabs, in tab order.
inline constexpr int kTabCount = 4;
// The tab labels (translation keys), in tab order.
inline constexpr const char *kTabTitles[kTabCount] = {"蓝牙连接", "手动控制", "联机控制", "高级设置"};

// Builds the page of tab `index` (0 device list, 1 manual control, 2 automatic-mode settings, 3 advanced
// settings) as a child of parent. The tab host calls it each time the tab is selected and deletes the page
// when another tab is selected, so a page sets itself up in its constructor (reading Global afresh) and
// drops its subscriptions in its destructor. Null for an index outside 0-3.
QWidget *createTabPage(int index, QWidget *parent);
