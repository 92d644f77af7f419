#include "app/ui/components/SettingTile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace
{
constexpr int kMinimumHeight = 56;
constexpr int kSideMargin = 16;
} // namespace

SettingTile::SettingTile(QWidget *parent)
    : QFrame(parent), m_title(new QLabel(this)), m_subtitle(new QLabel(this)),
      m_arrow(new QLabel(QStringLiteral("›"), this)), m_row(new QHBoxLayout(this))
{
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
    if (widget)
        m_row->insertWidget(m_row->count() - 1, widget, 0, Qt::AlignVCenter);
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

void SettingTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_action && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The action may remove this tile; keep a copy alive while it runs.
        auto action = m_action;
        action();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void SettingTile::keyPressEvent(QKeyEvent *event)
{
    if (m_action &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        auto action = m_action;
        action();
        return;
    }
    QFrame::keyPressEvent(event);
}
