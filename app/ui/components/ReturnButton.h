#pragma once

#include <QToolButton>

// The floating return button of a secondary panel: a round button with a return arrow that keeps to the
// bottom right corner of the panel and closes the panel (its PopRoute) when pressed.
class ReturnButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kSize = 56;
    static constexpr int kMargin = 16;

    explicit ReturnButton(QWidget *panel);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
};
