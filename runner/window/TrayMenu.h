#pragma once

#include "runner/StatusLines.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The status menu in the system tray: the CPU temperature drawn into the icon (a tray icon has no title
// text on Linux), the six status lines, the four modes, the window item and "退出", all in the session's
// language. Menu items carry their
// tag as data (status lines 1000-1005, window item 200). On Linux the icon reaches the desktop through
// StatusNotifierItem/DBusMenu where a tray host is registered, through an XEmbed tray otherwise.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWindowTag = 200;
    static constexpr int kHistoryTag = 201;
    static constexpr const char *kHistoryText = "历史曲线";
    static constexpr const char *kMinimizeText = "最小化运行";
    static constexpr const char *kMaximizeText = "显示主窗口";
    // Mode items in menu order with the number "modeChange" carries.
    static constexpr const char *kModeTitles[4] = {"文档模式", "娱乐模式", "专家模式", "自动模式"};
    static constexpr const char *kQuitText = "退出";
    // The quit item's key in the string tables ("退出" there is the account's sign-out).
    static constexpr const char *kQuitKey = "托盘菜单:退出";

    struct Actions {
        std::function<void(int mode)> modeChange;
        std::function<void()> toggleWindow;
        std::function<void()> quit;
        // When given, the menu has a "历史曲线" item after the window item that runs it.
        std::function<void()> showHistory;
    };

    // windowShown: the window's state at launch (the window item's first title follows it).
    TrayMenu(Actions actions, bool windowShown, QObject *parent = nullptr);
    ~TrayMenu() override;

    QMenu *menu() const { return m_menu.get(); }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // The menu item with this tag, or null.
    QAction *actionByTag(int tag) const;

    // Puts the icon into the tray.
    void show();
    // The window item's title: "最小化运行" while the window is shown, "显示主窗口" while hidden.
    void setWindowShown(bool shown);
    // The status item's title (into the icon and the tool tip) and the six lines.
    void showLines(const StatusLines &lines);

    QString title() const { return m_title; }
    QString toolTip() const;
    // Warning lines under the status lines of the tool tip (the condensation warning, the active alerts);
    // empty for none.
    void setWarning(const QString &warning);

    // The application icon with the text drawn across it, at whatever size the tray asks for.
    static QIcon iconWithTitle(const QString &title);
    static QIcon applicationIcon();

private:
    // The fixed items' texts in the session's language (the Chinese texts without string tables).
    void retranslate();
    // Checks the mode item named modeName (the current mode's translated name), unchecks the others.
    void markMode(const QString &modeName);

    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_tray;
    std::array<QAction *, 4> m_modeItems{};
    QString m_modeName;
    QAction *m_historyItem = nullptr;
    QAction *m_quitItem = nullptr;
    bool m_windowShown = false;
    QString m_title;
    QString m_warning;
};
