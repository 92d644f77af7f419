/*
 * Paints a switch from the checked, enabled and focus state found at paint time, while
 * QAbstractButton does the toggling.
 */
#include "app/ui/components/ToggleSwitch.h"
#include "app/ui/components/AppStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace
{
constexpr int kWidth = 46;
constexpr int kHeight = 26;
constexpr int kKnobMargin = 3;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

QSize ToggleSwitch::sizeHint() const
{
    return {kWidth, kHeight};
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel comes off each side, which leaves a track of 45 × 25 starting at 0.5.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor trackColor = isChecked() ? AppStyle::kPrimary : AppStyle::kSwitchOff;
    if (!isEnabled())
        trackColor.setAlpha(110);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    const qreal knob = track.height() - 2 * kKnobMargin;
    // The knob measures 25 - 2 * 3 = 19, so its left edge is at 45.5 - 3 - 19 = 23.5 when on and
    // at 3.5 when off.
    const qreal x = isChecked() ? track.right() - kKnobMargin - knob : track.left() + kKnobMargin;
    painter.setBrush(AppStyle::kOnPrimary);
    painter.drawEllipse(QRectF(x, track.top() + kKnobMargin, knob, knob));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        // The focus ring lies 1 inside the track and its radius shrinks by the same 1, to 11.5, so
        // the two curves stay parallel.
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), track.height() / 2 - 1, track.height() / 2 - 1);
    }
}
