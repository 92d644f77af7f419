#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;

// A button that shows a busy indicator instead of its label while its loading flag is set; it is disabled
// then, so presses do nothing. Label and indicator cross-fade over 200 ms.
class LoadingButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kTransitionMs = 200;
    static constexpr int kIndicatorSize = 20;
    static constexpr int kIndicatorStroke = 4;
    static constexpr int kRadius = 5;

    explicit LoadingButton(QWidget *parent = nullptr);
    LoadingButton(const QString &label, std::function<void()> action, QWidget *parent = nullptr);

    void setLabel(const QString &label) { setText(label); }
    QString label() const { return text(); }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

    // 0: the label shows, 1: the indicator shows; between them during the transition.
    qreal indicatorShare() const { return m_share; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateSpin();

    std::function<void()> m_action;
    bool m_loading = false;
    qreal m_share = 0.0;
    int m_angle = 0;
    QVariantAnimation *m_fade = nullptr;
    QVariantAnimation *m_spin = nullptr;
};
