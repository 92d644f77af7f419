#include "app/ui/widgets/BluetoothIcon.h"

#include "app/ui/components/AppStyle.h"

#include <QPainter>
#include <QPainterPath>

BluetoothIcon::BluetoothIcon(int size, QWidget *parent) : QWidget(parent), m_color(AppStyle::kPrimary)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BluetoothIcon::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BluetoothIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rune on a 24-unit grid, as icon sets draw it: a vertical stroke with two arrow heads to the right
    // and two tails to the left.
    const qreal unit = width() / 24.0;
    const auto p = [unit](qreal x, qreal y) { return QPointF(x * unit, y * unit); };
    QPainterPath path;
    path.moveTo(p(6.5, 7.5));
    path.lineTo(p(17.5, 16.5));
    path.lineTo(p(12, 21));
    path.lineTo(p(12, 3));
    path.lineTo(p(17.5, 7.5));
    path.lineTo(p(6.5, 16.5));
    QPen pen(m_color, 2.0 * unit);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawPath(path);
}
