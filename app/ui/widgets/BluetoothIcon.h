#pragma once

#include <QColor>
#include <QWidget>

// The Bluetooth mark drawn as a path, so it needs no icon theme or font: a square widget of the given size.
class BluetoothIcon : public QWidget
{
    Q_OBJECT
public:
    explicit BluetoothIcon(int size, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
