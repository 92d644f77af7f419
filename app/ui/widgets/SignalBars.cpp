/*
 * Turns a signal level into a number of filled bars and paints them in rising heights, repainting
 * only when the picture changes.
 */
#include "app/ui/widgets/SignalBars.h"

#include <QPainter>

namespace
{

constexpr int kBarWidth = 3;
constexpr int kBarGap = 2;
constexpr int kHeight = 12;
const QColor kStrong(0x38, 0x8e, 0x3c);
const QColor kWeak(0xd3, 0x2f, 0x2f);
const QColor kEmpty(0xe0, 0xe0, 0xe0);

} // namespace

SignalBars::SignalBars(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
}

int SignalBars::barsFor(int rssi)
{
    int bars = 0;
    // The edges are inclusive: -75 passes -90 and -80 and gives 2 bars, -60 gives 4, and -91 none.
    for (const int edge : {-90, -80, -70, -60}) {
        if (rssi >= edge)
            ++bars;
    }
    return bars;
}

void SignalBars::setStrength(int rssi, bool weak)
{
    const int filled = barsFor(rssi);
    // A move from -75 to -72 keeps 2 bars and needs no repaint.
    if (filled != m_filled || weak != m_weak) {
        m_filled = filled;
        m_weak = weak;
        update();
    }
}

QSize SignalBars::sizeHint() const
{
    return {kBars * kBarWidth + (kBars - 1) * kBarGap, kHeight};
}

void SignalBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < kBars; ++i) {
        // Multiplied before the integer division, as (i + 1) / kBars alone would be 0 for all but
        // the last bar.
        const int tall = kHeight * (i + 1) / kBars;
        const QRect bar(i * (kBarWidth + kBarGap), kHeight - tall, kBarWidth, tall);
        painter.fillRect(bar, i < m_filled ? (m_weak ? kWeak : kStrong) : kEmpty);
    }
}
