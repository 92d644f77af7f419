#pragma once

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QToolButton;
class QVariantAnimation;
#include "timing/TickTimer.h"

// The banner pictures at the top of the home page, one slide per address. It moves on by itself every 5 s
// with a 1 s eased transition, wraps from the last slide to the first, stops its timer while the user drags
// it, and has page dots and previous/next arrows. Pictures load in the background (bundled ones from the
// resources, others over https, or http to this computer only) and are kept in memory; a picture that
// cannot be loaded leaves its slide empty until a later setImages() asks for it again, at least
// kRetryAfterMs after the failure. An address that is refused (plain http to another computer, another
// scheme) is logged once and never asked for. Hidden, it neither moves nor repaints.
class BannerCarousel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAdvanceMs = 5000;
    static constexpr int kTransitionMs = 1000;
    // The bundled picture shown until the account service has answered.
    static constexpr const char *kPlaceholder = "qrc:/assets/banners/placeholder.png";
    // A picture that failed is not asked for again sooner than this.
    static constexpr std::int64_t kRetryAfterMs = 10'000;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    // timer: the auto-advance timer (a Qt timer when null); network: for the pictures (one of its own when
    // null); clock: for the retry back-off (a steady clock when empty).
    explicit BannerCarousel(QWidget *parent = nullptr, std::unique_ptr<TickTimer> timer = {},
                            QNetworkAccessManager *network = nullptr, Clock clock = {});
    ~BannerCarousel() override;

    void setImages(const QStringList &addresses);
    const QStringList &images() const { return m_images; }
    int slideCount() const { return static_cast<int>(m_images.size()); }
    // The slide shown (during a transition: the one it moves to).
    int currentIndex() const { return m_target; }
    // The picture of a slide once loaded; null while loading or when it failed.
    QPixmap picture(int index) const;
    bool isAutoAdvancing() const { return m_timerRunning; }
    bool isDragging() const { return m_dragging; }

    void next();
    void previous();
    // Moves to slide index with the transition.
    void animateTo(int index);

    // The arrows' accessible names in the current language.
    void retranslate() { updateControls(); }

    // Pictures are kept for the life of the process; tests start empty.
    static void clearCacheForTests();

signals:
    void pictureLoaded(int index);
    // A picture could not be fetched or decoded; a later setImages() may ask for it again.
    void pictureFailed(const QString &address);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void load(const QString &address);
    void startTimer();
    void stopTimer();
    void updateControls();
    QRect dotsRect() const;

    QStringList m_images;
    std::unique_ptr<TickTimer> m_timer;
    bool m_timerRunning = false;
    QNetworkAccessManager *m_network;
    Clock m_clock;
    QHash<QString, QPointer<QNetworkReply>> m_pending;
    QVariantAnimation *m_transition;
    qreal m_position = 0.0; // slide index, fractional while moving
    int m_target = 0;
    bool m_dragging = false;
    int m_dragStartX = 0;
    qreal m_dragStartPosition = 0.0;
    QToolButton *m_previous;
    QToolButton *m_next;
};
