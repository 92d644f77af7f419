#include "app/ui/components/SettingTile.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace
{
constexpr int kMinimumHeight = 56;
constexpr int kSideMargin = 16;
// Room left above and below a tile brought into view, so it does not end flush with the list's edge.
constexpr int kRevealMargin = 8;

// What a screen reader or desktop automation sees of a tile: a pressable tile is a button whose press
// action runs the tile's action, as a click does.
class SettingTileAccessible : public QAccessibleWidget
{
public:
    explicit SettingTileAccessible(SettingTile *tile) : QAccessibleWidget(tile) {}

    QAccessible::Role role() const override
    {
        return tile()->isPressable() ? QAccessible::Button : QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && tile()->subtitleLabel()->isVisibleTo(tile()))
            return tile()->subtitleLabel()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (tile()->isPressable())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &name) override
    {
        if (name != pressAction() || !tile()->isPressable()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Later on the event loop, as a button's animated click: the action may open a panel or remove
        // the tile, which must not happen while the accessibility bridge is still inside this call.
        QPointer<SettingTile> target(tile());
        QMetaObject::invokeMethod(
            target.data(),
            [target] {
                if (target)
                    target->press();
            },
            Qt::QueuedConnection);
    }

private:
    SettingTile *tile() const { return static_cast<SettingTile *>(widget()); }
};

QAccessibleInterface *accessibleTile(const QString &className, QObject *object)
{
    if (className == QLatin1String("SettingTile") && object && object->isWidgetType())
        return new SettingTileAccessible(static_cast<SettingTile *>(object));
    return nullptr;
}

} // namespace

SettingTile::SettingTile(QWidget *parent)
    : QFrame(parent), m_title(new QLabel(this)), m_subtitle(new QLabel(this)),
      m_arrow(new QLabel(QStringLiteral("›"), this)), m_row(new QHBoxLayout(this))
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleTile);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setMinimumHeight(kMinimumHeight);
    setProperty("tile", true);
    m_title->setProperty("role", QStringLiteral("tileTitle"));
    m_subtitle->setProperty("role", QStringLiteral("tileSubtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->hide();
    m_arrow->setProperty("role", QStringLiteral("tileArrow"));
    m_arrow->hide();

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    m_row->setContentsMargins(kSideMargin, 6, kSideMargin, 6);
    m_row->addLayout(texts, 1);
    m_row->addWidget(m_arrow);
}

void SettingTile::setTitle(const QString &title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

void SettingTile::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void SettingTile::setTrailing(QWidget *widget)
{
    delete m_trailing;
    m_trailing = widget;
    if (widget) {
        m_row->insertWidget(m_row->count() - 1, widget, 0, Qt::AlignVCenter);
        widget->installEventFilter(this);
    }
}

void SettingTile::setForwardArrow(bool on)
{
    m_arrow->setVisible(on);
}

void SettingTile::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setFocusPolicy(m_action ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setProperty("pressable", static_cast<bool>(m_action));
}

void SettingTile::press()
{
    if (!m_action)
        return;
    // The action may remove this tile; keep a copy alive while it runs.
    auto action = m_action;
    action();
}

void SettingTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_action && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        press();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void SettingTile::keyPressEvent(QKeyEvent *event)
{
    if (m_action &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        // A held key repeats: one press per key stroke, so it cannot run on into what the action opened.
        if (!event->isAutoRepeat())
            press();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SettingTile::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    revealInScrollArea();
}

bool SettingTile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_trailing && event->type() == QEvent::FocusIn)
        revealInScrollArea();
    return QFrame::eventFilter(watched, event);
}

void SettingTile::revealInScrollArea()
{
    // Focus set by assistive technology or by a click does not pass the scroll area's own Tab handling.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(above)) {
            area->ensureWidgetVisible(this, 0, kRevealMargin);
            return;
        }
    }
}
