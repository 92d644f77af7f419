#pragma once

#include <QWidget>

// Four small bars beside a signal strength, as many filled as the strength earns (none for an unknown one),
// in the colour of the text beside it (green, or red below the configured minimum).
class SignalBars : public QWidget
{
public:
    static constexpr int kBars = 4;

    explicit SignalBars(QWidget *parent = nullptr);

    // Bars filled for a strength in dBm: 4 from -60, 3 from -70, 2 from -80, 1 from -90, else 0.
    static int barsFor(int rssi);
    void setStrength(int rssi, bool weak);
    int filled() const { return m_filled; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_filled = 0;
    bool m_weak = false;
};
