#include "runner/window/TrayMenu.h"

#include "runner/window/TitleIconEngine.h"

#include "app/core/Translation.h"
#include "app/unit/Modes.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSystemTrayIcon>

namespace
{

// `key`'s text in the string tables; `chinese` while none are loaded.
QString itemText(const char *key, const char *chinese)
{
    const std::string text = Translation::translate(key);
    return QString::fromStdString(text == key ? std::string(chinese) : text);
}

} // namespace

TrayMenu::TrayMenu(Actions actions, bool windowShown, QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    const StatusLines launch = StatusLines::atLaunch();
    for (int i = 0; i < 6; ++i) {
        QAction *line = m_menu->addAction(QString::fromStdString(launch.lines[static_cast<std::size_t>(i)]));
        line->setData(StatusLines::kFirstTag + i);
        // The lines only inform: choosing one does nothing, and they are drawn as information, not as items.
        line->setEnabled(false);
    }
    m_menu->addSeparator();
    // One of the four at most: drawn as a choice among them (none while no unit reports a mode).
    auto *modes = new QActionGroup(this);
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int mode = 0; mode < static_cast<int>(unit::kMenuModeCount); ++mode) {
        QAction *item = m_menu->addAction(QString());
        // The mode running now carries a check mark.
        item->setCheckable(true);
        modes->addAction(item);
        m_modeItems[static_cast<std::size_t>(mode)] = item;
        connect(item, &QAction::triggered, this, [this, mode] {
            // The mark follows what the unit reports, not the click.
            markMode(m_modeName);
            if (m_actions.modeChange) {
                m_actions.modeChange(mode);
            }
        });
    }
    m_menu->addSeparator();
    QAction *window = m_menu->addAction(QString());
    window->setData(kWindowTag);
    connect(window, &QAction::triggered, this, [this] {
        if (m_actions.toggleWindow) {
            m_actions.toggleWindow();
        }
    });
    if (m_actions.showHistory) {
        QAction *history = m_historyItem = m_menu->addAction(QString());
        history->setData(kHistoryTag);
        connect(history, &QAction::triggered, this, [this] { m_actions.showHistory(); });
    }
    QAction *quit = m_quitItem = m_menu->addAction(QString());
    connect(quit, &QAction::triggered, this, [this] {
        if (m_actions.quit) {
            m_actions.quit();
        }
    });
    m_windowShown = windowShown;
    retranslate();

    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu.get());
    m_tray->setIcon(iconWithTitle(QString()));
    m_tray->setToolTip(toolTip());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click runs the window toggle; the menu opens on its own for the context click.
        if (reason == QSystemTrayIcon::Trigger && m_actions.toggleWindow) {
            m_actions.toggleWindow();
        }
    });
}

TrayMenu::~TrayMenu()
{
    m_tray->hide();
}

QAction *TrayMenu::actionByTag(int tag) const
{
    for (QAction *action : m_menu->actions()) {
        if (action->data().isValid() && action->data().toInt() == tag) {
            return action;
        }
    }
    return nullptr;
}

void TrayMenu::show()
{
    m_tray->show();
}

void TrayMenu::setWindowShown(bool shown)
{
    m_windowShown = shown;
    if (QAction *window = actionByTag(kWindowTag)) {
        const char *text = shown ? kMinimizeText : kMaximizeText;
        window->setText(itemText(text, text));
    }
}

void TrayMenu::retranslate()
{
    for (std::size_t mode = 0; mode < m_modeItems.size(); ++mode) {
        m_modeItems[mode]->setText(itemText(kModeTitles[mode], kModeTitles[mode]));
    }
    if (m_historyItem) {
        m_historyItem->setText(itemText(kHistoryText, kHistoryText));
    }
    m_quitItem->setText(itemText(kQuitKey, kQuitText));
    setWindowShown(m_windowShown);
}

void TrayMenu::showLines(const StatusLines &lines)
{
    // The lines come in the language chosen now; the fixed items follow it (a text set again unchanged is
    // not sent to the tray host).
    retranslate();
    const QString title = QString::fromStdString(lines.title);
    markMode(QString::fromStdString(lines.modeName));
    for (int i = 0; i < 6; ++i) {
        if (QAction *line = actionByTag(StatusLines::kFirstTag + i)) {
            line->setText(QString::fromStdString(lines.lines[static_cast<std::size_t>(i)]));
        }
    }
    // Status updates come every second or so, mostly with the same temperature: the icon is drawn again
    // only when its text changes, and a new icon reaches the tray host only then.
    if (title != m_title) {
        m_title = title;
        m_tray->setIcon(iconWithTitle(m_title));
    }
    const QString tip = toolTip();
    if (tip != m_tray->toolTip()) {
        m_tray->setToolTip(tip);
    }
}

QString TrayMenu::toolTip() const
{
    QStringList parts;
    parts << (m_title.isEmpty() ? QStringLiteral("Zelvora") : QStringLiteral("Zelvora %1").arg(m_title));
    for (int i = 0; i < 6; ++i) {
        if (QAction *line = actionByTag(StatusLines::kFirstTag + i)) {
            parts << line->text();
        }
    }
    if (!m_warning.isEmpty()) {
        parts << m_warning;
    }
    return parts.join(QLatin1Char('\n'));
}

void TrayMenu::setWarning(const QString &warning)
{
    if (warning == m_warning) {
        return;
    }
    m_warning = warning;
    m_tray->setToolTip(toolTip());
}

QIcon TrayMenu::applicationIcon()
{
    return QIcon(QStringLiteral(":/assets/icons/zelvora.png"));
}

QIcon TrayMenu::iconWithTitle(const QString &title)
{
    return QIcon(new TitleIconEngine(title));
}

void TrayMenu::markMode(const QString &modeName)
{
    m_modeName = modeName;
    for (QAction *item : m_modeItems) {
        const bool current = !modeName.isEmpty() && item->text() == modeName;
        if (item->isChecked() != current) {
            item->setChecked(current);
        }
    }
}
