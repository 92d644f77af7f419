#pragma once

#include <QLabel>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// A short confirmation over the bottom of the window ("已应用", "已保存", what a button sent): shown at
// once, without taking the focus or blocking anything, it stays for kShowMs and then fades out. One per
// window: a new message replaces the one shown. Screen readers get it as a status text (an alert event
// with the message as the label's name). Object name "toast".
class Toast : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kShowMs = 2000;
    static constexpr int kFadeMs = 400;
    static constexpr int kBottomGap = 56; // above the status strip

    // Shows message over the window of context (any widget inside it).
    static Toast *show(QWidget *context, const QString &message);
    // The window's toast while it is shown, else null.
    static Toast *current(QWidget *context);

private:
    explicit Toast(QWidget *window);
    void present(const QString &message);
    void place();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_life = nullptr;
};
