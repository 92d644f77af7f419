/*
 * Draws a curve point and turns drags and keys into slider values. It knows no chart geometry:
 * m_valueForY maps a y in the parent's coordinates to a value. Moves and the release of a drag go
 * through dragTo(), and the inherited slider clamps and announces the value. Hovering and the Left
 * and Right keys go to callbacks.
 */
#include "app/ui/charts/CurvePointHandle.h"

#include "app/ui/components/AppStyle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CurvePointHandle::CurvePointHandle(QWidget *parent) : QAbstractSlider(parent)
{
    setOrientation(Qt::Vertical);
    setSingleStep(1);
    setPageStep(5);
    setTracking(true);
    resize(kSize, kSize);
    // Called directly: m_editable is already false, so setEditable(false) would return before
    // setting focus policy, mouse handling and cursor.
    applyEditable(false);
}

void CurvePointHandle::setDotColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void CurvePointHandle::setCentre(const QPoint &centre)
{
    move(centre.x() - kSize / 2, centre.y() - kSize / 2);
}

void CurvePointHandle::setEditable(bool editable)
{
    // Called on every rebuild (each tick on the temperature charts): only a change costs anything.
    if (editable != m_editable)
        applyEditable(editable);
}

void CurvePointHandle::applyEditable(bool editable)
{
    m_editable = editable;
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, !editable);
    setCursor(editable ? Qt::SizeVerCursor : Qt::ArrowCursor);
    // A point that is no longer editable must not go on receiving keys.
    if (!editable && hasFocus())
        clearFocus();
    update();
}

void CurvePointHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The floating-point centre of the 20-pixel square is (10, 10); QRect::center() would give (9,
    // 9).
    const QPointF c = QRectF(rect()).center();
    if (m_editable) {
        // An editable point is a ring around the dot, so it reads as something to take hold of.
        painter.setPen(QPen(m_color, 2));
        painter.setBrush(AppStyle::colors().chartBackground);
        painter.drawEllipse(c, kDotDiameter / 2.0 + 1.5, kDotDiameter / 2.0 + 1.5);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // The radius is 4.5 for a plain dot, and 3 inside the ring of radius 6 when editable.
    painter.drawEllipse(c, kDotDiameter / 2.0 - (m_editable ? 1.5 : 0), kDotDiameter / 2.0 - (m_editable ? 1.5 : 0));
    if (hasFocus()) {
        painter.setPen(QPen(AppStyle::colors().primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, kSize / 2.0 - 1, kSize / 2.0 - 1);
    }
}

void CurvePointHandle::mousePressEvent(QMouseEvent *event)
{
    if (!m_editable || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_dragging = true;
    setSliderDown(true);
    event->accept();
}

void CurvePointHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    dragTo(event->position().toPoint());
    event->accept();
}

void CurvePointHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    // The pointer may have moved since the last move event, so the release position counts too.
    dragTo(event->position().toPoint());
    m_dragging = false;
    setSliderDown(false);
    event->accept();
}

void CurvePointHandle::dragTo(const QPoint &inSelf)
{
    if (!m_valueForY)
        return;
    // The handle itself can move during the drag, so the pointer is measured in the parent's
    // coordinates.
    const int y = mapToParent(inSelf).y();
    const int value = m_valueForY(y);
    setSliderPosition(value); // clamped to the range; with tracking, this sets the value
}

void CurvePointHandle::keyPressEvent(QKeyEvent *event)
{
    // Taken before the base class, which would change the value on Left and Right.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // The neighbouring point of the same curve.
        if (m_onNeighbour)
            m_onNeighbour(event->key() == Qt::Key_Right ? 1 : -1);
        event->accept();
        return;
    }
    QAbstractSlider::keyPressEvent(event);
}

void CurvePointHandle::enterEvent(QEnterEvent *event)
{
    QAbstractSlider::enterEvent(event);
    if (m_onHover)
        m_onHover(true);
}

void CurvePointHandle::leaveEvent(QEvent *event)
{
    QAbstractSlider::leaveEvent(event);
    if (m_onHover)
        m_onHover(false);
}
