#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a knob, checkable, toggled by a click or the space key. Screen
// readers see a check box with the switch's accessible name.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
