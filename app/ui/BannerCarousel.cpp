/*
 * Shows one picture at a time out of a row of slides and slides between them. Everything turns on
 * two values: a fractional position, which painting reads, and a whole target slide, which the
 * dots and the next step read. Arrows, timer and drag end in animateTo(), which sets the target
 * and lets an animation move the position there. Pictures go through load() into a cache shared by
 * the carousels of the process, and painting looks them up there by address. Showing, hiding and
 * dragging start and stop the timer.
 */
#include "app/ui/BannerCarousel.h"

#include "app/account/Request.h"
#include "app/account/RequestContext.h"
#include "app/i18n/MyLocalizations.h"
#include "timing/QtTickTimer.h"
#include "app/ui/components/AppStyle.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QSet>
#include <QToolButton>
#include <QUrl>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

namespace
{

// Loaded pictures by address, for the life of the process.
QHash<QString, QPixmap> &cache()
{
    // Built on first use: a QPixmap needs the GUI application, which does not exist yet when
    // namespace-scope objects are constructed.
    static QHash<QString, QPixmap> pictures;
    return pictures;
}

// Addresses whose picture could not be fetched or decoded, with the clock's time of the failure: a
// service that was down or a picture not yet published may be there at the next reload.
QHash<QString, std::int64_t> &failures()
{
    static QHash<QString, std::int64_t> failed;
    return failed;
}

// Addresses refused by the transport rule; they cannot become loadable, and each is logged once.
QSet<QString> &refusals()
{
    static QSet<QString> refused;
    return refused;
}

// The default clock. It is monotonic, so a change of the system time neither shortens nor
// stretches the retry back-off.
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int kArrowSize = 32;
constexpr int kDotSize = 8;
constexpr int kDotGap = 8;
// Pictures larger than this are not decoded: a banner is a small picture.
constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;

// Brings an index outside the row back into 0..count-1. C++ keeps the sign in %, hence the second
// step: for -1 of 3, -1 % 3 is -1, plus 3 is 2. With no slides the result is 0 rather than a
// division by zero.
int wrap(int index, int count)
{
    return count > 0 ? ((index % count) + count) % count : 0;
}

} // namespace

BannerCarousel::BannerCarousel(QWidget *parent, std::unique_ptr<TickTimer> timer,
                               QNetworkAccessManager *network, Clock clock)
    : QWidget(parent), m_timer(timer ? std::move(timer) : std::make_unique<QtTickTimer>()),
      m_network(network),
      m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
    setObjectName(QStringLiteral("banner"));
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_transition = new QVariantAnimation(this);
    m_transition->setDuration(kTransitionMs);
    m_transition->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toReal();
        update();
    });

    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("banner.previous"));
    m_previous->setArrowType(Qt::LeftArrow);
    m_previous->setAutoRaise(true);
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("banner.next"));
    m_next->setArrowType(Qt::RightArrow);
    m_next->setAutoRaise(true);
    for (QToolButton *arrow : {m_previous, m_next}) {
        arrow->setFixedSize(kArrowSize, kArrowSize);
        // Reachable with the Tab key, but a click does not take the keyboard focus.
        arrow->setFocusPolicy(Qt::TabFocus);
    }
    connect(m_previous, &QToolButton::clicked, this, [this] {
        previous();
        startTimer(); // a press starts the 5 s afresh
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        next();
        startTimer();
    });
    // Needs both arrows, so it comes after they are created.
    updateControls();
}

BannerCarousel::~BannerCarousel()
{
    for (auto &reply : m_pending) {
        if (reply) {
            reply->abort();
        }
    }
}

// Requests under way are not cancelled; their results still land in the emptied tables.
void BannerCarousel::clearCacheForTests()
{
    cache().clear();
    failures().clear();
    refusals().clear();
}

// Jumps to the first slide without a transition. Requests for addresses no longer listed run on
// and still fill the cache.
void BannerCarousel::setImages(const QStringList &addresses)
{
    // Set before the loading starts: a bundled picture is loaded within load() itself, and its
    // index is looked up in this list.
    m_images = addresses;
    m_transition->stop();
    m_target = 0;
    m_position = 0.0;
    for (const QString &address : m_images) {
        load(address);
    }
    updateControls();
    // While hidden the timer stays off; showEvent() starts it.
    if (isVisible()) {
        startTimer();
    }
    update();
}

QPixmap BannerCarousel::picture(int index) const
{
    if (index < 0 || index >= m_images.size()) {
        return {};
    }
    return cache().value(m_images[index]);
}

void BannerCarousel::load(const QString &address)
{
    if (cache().contains(address) || refusals().contains(address) || m_pending.contains(address)) {
        return;
    }
    // A failure at 20000 ms blocks the address up to 29999; at 30000 it is tried again.
    if (const auto failed = failures().constFind(address);
        failed != failures().constEnd() && m_clock() - *failed < kRetryAfterMs) {
        return;
    }
    failures().remove(address);
    const QUrl url(address);
    // The common end of both ways of loading, called at once for a bundled picture and on
    // completion for a fetched one. A null pixmap stands for a failed fetch as well as for data
    // that could not be decoded.
    auto loaded = [this, address](const QPixmap &pixmap) {
        if (pixmap.isNull()) {
            failures().insert(address, m_clock());
            emit pictureFailed(address);
            return;
        }
        cache().insert(address, pixmap);
        // The list may have been replaced during the fetch: the picture is then kept, but no index
        // is reported. An address listed twice is reported for its first slide.
        const int index = static_cast<int>(m_images.indexOf(address));
        if (index >= 0) {
            emit pictureLoaded(index);
        }
        update();
    };
    if (url.scheme() == QLatin1String("qrc")) {
        // Qt opens resources by a path with a leading colon: "qrc:/a.png" becomes ":/a.png".
        loaded(QPixmap(QLatin1Char(':') + url.path()));
        return;
    }
    // The same rule as the account client: https, or plain http to this computer only.
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    const QString refusal =
        web ? Request::refusalFor(url) : QStringLiteral("only https or http to this computer is fetched");
    if (!refusal.isEmpty()) {
        refusals().insert(address);
        // User info and query can carry credentials, so both are cut from the logged address.
        RequestContext::log(QStringLiteral("banner picture %1 not loaded: %2")
                                .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), refusal));
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(Request::defaultDeadline.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Made for the first picture fetched: a run that shows no banner from the web needs no network stack.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->get(request);
    m_pending.insert(address, reply);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 when the server does not announce a size, so the bytes received are
        // checked too. Aborting finishes the reply with an error, which counts as a failure with
        // the usual back-off.
        if (received > kMaxPictureBytes || total > kMaxPictureBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, address, loaded] {
        m_pending.remove(address);
        // Deleted later, not here: the reply is still emitting the signal being handled.
        reply->deleteLater();
        QPixmap pixmap;
        if (reply->error() == QNetworkReply::NoError) {
            pixmap.loadFromData(reply->readAll());
        }
        loaded(pixmap);
    });
}

void BannerCarousel::next()
{
    // Counted from the target, not the position: pressed at 0.4 on the way to slide 1, it heads
    // for slide 2.
    animateTo(m_target + 1);
}

void BannerCarousel::previous()
{
    animateTo(m_target - 1);
}

void BannerCarousel::animateTo(int index)
{
    const int count = slideCount();
    if (count == 0) {
        return;
    }
    // Wrapping moves on through the seam instead of running back over every slide.
    m_target = wrap(index, count);
    qreal end = index;
    // Starts from where the slides are now, so a transition that is cut short or a released drag
    // goes on without a jump.
    qreal start = m_position;
    if (index >= count || index < 0) {
        // With 3 slides, going on from position 2 to index 3 gives target 0 and a run from -1 to
        // 0; painting shows -1 as slide 2, so the view does not jump. Back from 0 to -1 runs from
        // 3 to 2.
        start = m_position - (index - m_target);
        end = m_target;
    }
    // start() does nothing on a running animation, so the old run has to end first.
    m_transition->stop();
    m_transition->setStartValue(start);
    m_transition->setEndValue(end);
    if (isVisible()) {
        m_transition->start();
    } else {
        // No animation runs while hidden, so the position is set directly.
        m_position = end;
    }
    updateControls();
}

void BannerCarousel::startTimer()
{
    if (slideCount() < 2) {
        stopTimer();
        return;
    }
    m_timer->stop();
    m_timer->start(kAdvanceMs, [this] { next(); });
    m_timerRunning = true;
}

void BannerCarousel::stopTimer()
{
    m_timer->stop();
    m_timerRunning = false;
}

void BannerCarousel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // During a drag the timer stays off; the release starts it.
    if (!m_dragging) {
        startTimer();
    }
}

void BannerCarousel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopTimer();
    if (m_transition->state() == QAbstractAnimation::Running) {
        m_transition->stop();
        // The stopped animation would leave the position between two slides.
        m_position = m_target;
    }
}

void BannerCarousel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || slideCount() == 0) {
        return QWidget::mousePressEvent(event);
    }
    m_dragging = true;
    m_dragStartX = qRound(event->position().x());
    m_transition->stop();
    // May be fractional when the press catches a transition midway; the drag then goes on from
    // there.
    m_dragStartPosition = m_position;
    stopTimer();
}

void BannerCarousel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || width() == 0) {
        return;
    }
    const qreal dx = event->position().x() - m_dragStartX;
    // One full width is one slide: 100 px to the left on a 400 px banner adds 0.25. The value may
    // leave the row at either end, as painting wraps it.
    m_position = m_dragStartPosition - dx / width();
    update();
}

void BannerCarousel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        return QWidget::mouseReleaseEvent(event);
    }
    m_dragging = false;
    const qreal moved = m_position - m_dragStartPosition;
    // A drag moves by one slide at most, and only beyond a fifth of the width, more than 80 px of
    // 400; a shorter one slides back. Dragged from 2 to 2.25 of 3 slides, index 3 makes
    // animateTo() run from -0.75 to 0.
    int index = qRound(m_dragStartPosition);
    if (moved > 0.2) {
        ++index;
    } else if (moved < -0.2) {
        --index;
    }
    animateTo(index);
    startTimer();
}

void BannerCarousel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateControls();
}

void BannerCarousel::updateControls()
{
    const bool several = slideCount() > 1;
    m_previous->setVisible(several);
    m_next->setVisible(several);
    m_previous->move(8, (height() - kArrowSize) / 2);
    m_next->move(width() - kArrowSize - 8, (height() - kArrowSize) / 2);
    // The arrows carry no text, so a screen reader depends on these names.
    m_previous->setAccessibleName(i18n::qtr("上一张"));
    m_next->setAccessibleName(i18n::qtr("下一张"));
}

QRect BannerCarousel::dotsRect() const
{
    const int count = slideCount();
    // One gap fewer than dots: three dots take 3 * 8 + 2 * 8 = 40 px.
    const int w = count * kDotSize + (count - 1) * kDotGap;
    return {(width() - w) / 2, height() - kDotSize - 10, w, kDotSize};
}

void BannerCarousel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppStyle::kBannerEmpty);
    const int count = slideCount();
    if (count == 0) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // floor, not truncation, for positions below 0: -0.25 gives base -1 and shift 0.75, so the
    // last slide sits 0.75 widths to the left and slide 0 starts at a quarter.
    const qreal base = std::floor(m_position);
    const qreal shift = m_position - base;
    // At most two slides are in view: the one at the floor of the position and the next.
    for (int k = 0; k < 2; ++k) {
        const int slide = wrap(static_cast<int>(base) + k, count);
        const QRectF area(QPointF((k - shift) * width(), 0), QSizeF(size()));
        // At rest the shift is 0 and the second slide begins just past the right edge.
        if (!area.intersects(QRectF(rect()))) {
            continue;
        }
        const QPixmap pixmap = picture(slide);
        if (pixmap.isNull()) {
            continue;
        }
        // Fill the area, cropping what sticks out.
        const QSizeF scaled = QSizeF(pixmap.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        // The visible part, converted back to the picture's own pixels. An 800x400 picture in a
        // 400x100 area scales to 400x200; the 100 px too many are cut half above, half below, so
        // the source is 800x200 starting at y 100.
        const QRectF source((scaled.width() - area.width()) / 2 * pixmap.width() / scaled.width(),
                            (scaled.height() - area.height()) / 2 * pixmap.height() / scaled.height(),
                            area.width() * pixmap.width() / scaled.width(),
                            area.height() * pixmap.height() / scaled.height());
        painter.drawPixmap(area, pixmap, source);
    }
    if (count > 1) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRect dots = dotsRect();
        for (int i = 0; i < count; ++i) {
            // The target's dot is lit, so it changes as a transition begins, and stays put during
            // a drag.
            painter.setBrush(i == m_target ? AppStyle::kBannerDot : AppStyle::kBannerDotIdle);
            painter.drawEllipse(QRect(dots.x() + i * (kDotSize + kDotGap), dots.y(), kDotSize, kDotSize));
        }
    }
}
