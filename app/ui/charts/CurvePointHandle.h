#pragma once

#include <QAbstractSlider>
#include <QColor>

#include <functional>

// One point of a scheme curve as a control of its own, laid over the chart at the point: it draws the
// point's dot, and while its curve is editable it can be dragged up and down (whole values between its
// minimum and maximum), moved with the arrow keys (Up and Down, Page Up and Page Down, Home and End;
// Left and Right go to the neighbouring points) and read by screen readers as a slider with the point's
// name and value. A point of a curve that cannot be edited is only its dot and lets the pointer through.
class CurvePointHandle : public QAbstractSlider
{
    Q_OBJECT
public:
    static constexpr int kSize = 20;
    static constexpr int kDotDiameter = 9;

    explicit CurvePointHandle(QWidget *parent = nullptr);

    void setDotColor(const QColor &color);
    QColor dotColor() const { return m_color; }
    // Where the dot stands, in the parent's coordinates.
    void setCentre(const QPoint &centre);
    QPoint centre() const { return geometry().center(); }
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }

    // The value for a pointer at `y` (the parent's coordinates) while dragging; set by the chart.
    void setValueForY(std::function<int(int y)> valueForY) { m_valueForY = std::move(valueForY); }
    // Hovering: the chart shows the point's tooltip.
    void setOnHover(std::function<void(bool inside)> onHover) { m_onHover = std::move(onHover); }
    // Left and Right: the chart moves the focus to the previous (-1) or next (+1) point of the curve.
    void setOnNeighbour(std::function<void(int direction)> onNeighbour) { m_onNeighbour = std::move(onNeighbour); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void dragTo(const QPoint &inSelf);
    void applyEditable(bool editable);

    QColor m_color;
    bool m_editable = false;
    bool m_dragging = false;
    std::function<int(int)> m_valueForY;
    std::function<void(bool)> m_onHover;
    std::function<void(int)> m_onNeighbour;
};
