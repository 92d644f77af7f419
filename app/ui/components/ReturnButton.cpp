/*
 * Keeps a round button in the bottom right corner of its panel, paints it and pops the panel's
 * route on a click. The constructor makes the button an event filter on the panel, so the panel's
 * resize and show events lead back to place(), which works out the corner again. Painting is done
 * by hand within the fixed square, so the pressed and focused looks come from paintEvent().
 */
#include "app/ui/components/ReturnButton.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/PopRoute.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

ReturnButton::ReturnButton(QWidget *panel) : QToolButton(panel)
{
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(i18n::qtr("返回"));
    setToolTip(accessibleName());
    setProperty(PopRoute::kEscapeProperty, true);
    connect(this, &QToolButton::clicked, this, [this] { PopRoute::popFrom(this); });
    // The panel is used unchecked here, so it must not be null.
    panel->installEventFilter(this);
    place();
    raise();
}

bool ReturnButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    // The filter just watches: the base class's answer goes back, so the panel still handles its
    // own event.
    return QToolButton::eventFilter(watched, event);
}

void ReturnButton::place()
{
    if (QWidget *panel = parentWidget()) {
        // In a panel of 400 × 300 this gives x = 400 - 56 - 16 = 328 and y = 300 - 56 - 16 = 228.
        move(panel->width() - kSize - kMargin, panel->height() - kSize - kMargin);
        raise();
    }
}

void ReturnButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = AppStyle::kPrimary;
    if (isDown())
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
    // A return arrow: a hook bending back to the left with its head.
    painter.setPen(QPen(AppStyle::kOnPrimary, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // With c = 28 the hook climbs from (37, 37) to (37, 29), bends to (31, 23) and ends at (18,
    // 23), which is also the tip of the head.
    const qreal c = kSize / 2.0;
    QPainterPath hook;
    hook.moveTo(c + 9, c + 9);
    hook.lineTo(c + 9, c + 1);
    hook.quadTo(c + 9, c - 5, c + 3, c - 5);
    hook.lineTo(c - 10, c - 5);
    painter.drawPath(hook);
    QPainterPath head;
    head.moveTo(c - 4, c - 11);
    head.lineTo(c - 10, c - 5);
    head.lineTo(c - 4, c + 1);
    painter.drawPath(head);
    if (hasFocus()) {
        painter.setPen(QPen(AppStyle::kOnPrimary, 1.5, Qt::DotLine));
        painter.drawEllipse(rect().adjusted(6, 6, -6, -6));
    }
}
