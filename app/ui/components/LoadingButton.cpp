/*
 * A push button that swaps its label for a turning arc while work is in progress. setLoading()
 * drives everything: it disables the button, fades m_share towards 1 or 0, and lets updateSpin()
 * start or stop the rotation. The two animations only store m_share and m_angle and ask for a
 * repaint; paintEvent() turns those two numbers into the picture.
 */
#include "app/ui/components/LoadingButton.h"

#include "app/ui/components/AppStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

LoadingButton::LoadingButton(QWidget *parent) : LoadingButton(QString(), {}, parent) {}

LoadingButton::LoadingButton(const QString &label, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_action(std::move(action))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kTransitionMs);
    m_fade->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_share = value.toReal();
        update();
    });
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    // A loop count of -1 repeats until stop() is called, so updateSpin() has to end it.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toInt();
        update();
    });
    // The action is looked up at click time, so one given later through setAction() is the one
    // that runs; an empty one is skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_loading && m_action) {
            m_action();
        }
    });
}

void LoadingButton::setLoading(bool loading)
{
    if (loading == m_loading) {
        return;
    }
    m_loading = loading;
    setEnabled(!loading);
    m_fade->stop();
    // The fade starts from the share now on screen, so a reversal halfway does not jump: switched
    // off at 0.4, it runs from 0.4 to 0, still over the full kTransitionMs.
    m_fade->setStartValue(m_share);
    m_fade->setEndValue(loading ? 1.0 : 0.0);
    m_fade->start();
    updateSpin();
}

void LoadingButton::updateSpin()
{
    // The indicator turns only while it can be seen.
    if (m_loading && isVisible()) {
        if (m_spin->state() != QAbstractAnimation::Running) {
            m_spin->start();
        }
    } else {
        m_spin->stop();
    }
}

void LoadingButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    updateSpin();
}

void LoadingButton::hideEvent(QHideEvent *event)
{
    // The base class runs first; by the time of this event isVisible() is already false, so
    // updateSpin() stops the rotation.
    QAbstractButton::hideEvent(event);
    updateSpin();
}

QSize LoadingButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, label());
    // A text of 60 by 20 gives 92 by 36; a short one is held at 80 wide and 32 high, which leaves
    // room for the indicator.
    return {qMax(text.width() + 32, 80), qMax(text.height() + 16, kIndicatorSize + 12)};
}

void LoadingButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = AppStyle::kPrimary;
    if (isDown()) {
        background = background.darker(115);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    if (hasFocus()) {
        // The keyboard focus: a dark ring inside the edge, plain on the blue.
        painter.setPen(QPen(background.darker(170), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1, kRadius - 1);
        painter.setPen(Qt::NoPen);
    }

    if (m_share < 1.0) {
        painter.setOpacity(1.0 - m_share);
        painter.setPen(AppStyle::kOnPrimary);
        painter.drawText(rect(), Qt::AlignCenter, label());
    }
    if (m_share > 0.0) {
        painter.setOpacity(m_share);
        QPen pen(AppStyle::kOnPrimary, kIndicatorStroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen straddles the arc's line, so the ring shrinks by half a stroke on each side: 20
        // less 4 gives 16, and the stroke's outer edge is back at 20.
        const qreal inset = kIndicatorStroke / 2.0;
        QRectF ring(0, 0, kIndicatorSize - 2 * inset, kIndicatorSize - 2 * inset);
        ring.moveCenter(QRectF(rect()).center());
        // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The
        // negated angle makes the three-quarter arc turn clockwise.
        painter.drawArc(ring, -m_angle * 16, 270 * 16);
    }
}
