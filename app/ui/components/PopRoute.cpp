/*
 * Shows content as an animated overlay inside a host widget and keeps the keyboard focus in it
 * until it is popped. push() finds the host and builds the route, whose constructor places the
 * content, moves the focus in and starts the transition. m_progress, from 0 to 1, sets both the
 * slide and the backdrop's strength. pop() marks the route as closing, hands the focus back and
 * runs the transition in reverse, after which finish() emits popped() and schedules the deletion.
 * Stacked routes are siblings under one host, and their child order tells which is on top.
 */
#include "app/ui/components/PopRoute.h"

#include "app/ui/components/AppStyle.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace
{

// One length shared by all routes. The constructor reads it for the way in and pop() reads it
// again for the way out.
int &transitionLength()
{
    static int ms = PopRoute::kTransitionMs;
    return ms;
}

// The content slides up by this much as it comes in.
constexpr int kSlide = 24;
constexpr int kBackdropAlpha = 80;

} // namespace

void PopRoute::setTransitionMs(int ms)
{
    transitionLength() = ms;
}

int PopRoute::transitionMs()
{
    return transitionLength();
}

QWidget *PopRoute::hostOf(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (w->property(kHostProperty).toBool())
            return w;
        if (w->isWindow())
            return w;
    }
    return nullptr;
}

PopRoute *PopRoute::push(QWidget *context, QWidget *content, Placement placement)
{
    QWidget *window = hostOf(context);
    if (!window) {
        // Ownership was taken with the call, so content is deleted here too; the caller must not
        // use it after a null result.
        delete content;
        return nullptr;
    }
    return new PopRoute(window, content, std::move(placement));
}

PopRoute::PopRoute(QWidget *window, QWidget *content, Placement placement)
    : QWidget(window), m_window(window), m_content(content), m_placement(std::move(placement))
{
    setObjectName(QStringLiteral("popRoute"));
    // Taken before the content gets the focus below, since restoreFocus() needs the widget that
    // had it before the route.
    m_previousFocus = QApplication::focusWidget();
    m_content->setParent(this);
    window->installEventFilter(this);

    m_transition = new QVariantAnimation(this);
    m_transition->setDuration(transitionLength());
    m_transition->setEasingCurve(QEasingCurve::OutCubic);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        place();
        update();
    });
    // The animation also finishes after coming in; only m_closing tells that end from the one that
    // must remove the route.
    connect(m_transition, &QVariantAnimation::finished, this, [this] {
        if (m_closing) {
            finish();
        }
    });

    setGeometry(window->rect());
    raise();
    show();
    m_content->show();
    if (transitionLength() > 0) {
        m_transition->start();
    } else {
        // With no animation nothing else would move m_progress off 0, and the backdrop would stay
        // invisible.
        m_progress = 1.0;
    }
    place();
    const QList<QWidget *> stops = tabStops();
    // Content that takes Tab focus itself, or has no stops inside, gets the focus directly;
    // otherwise it goes to the first stop.
    if (m_content->focusPolicy() & Qt::TabFocus || stops.isEmpty())
        m_content->setFocus(Qt::OtherFocusReason);
    else
        stops.first()->setFocus(Qt::TabFocusReason);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { keepFocusInside(now); });
    auto *escapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The key works only while the focus is in this route or its children, so a message dialog in
    // its own window keeps its own Escape.
    escapeKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escapeKey, &QShortcut::activated, this, &PopRoute::escape);
}

bool PopRoute::anyOpen(const QWidget *host)
{
    if (!host)
        return false;
    const QList<PopRoute *> routes = host->findChildren<PopRoute *>(Qt::FindDirectChildrenOnly);
    return std::any_of(routes.cbegin(), routes.cend(), [](const PopRoute *r) { return !r->isClosing(); });
}

void PopRoute::escape()
{
    // A route that is closing or covered by another open one ignores the key.
    if (!isTopmost())
        return;
    const QList<QAbstractButton *> buttons = m_content->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        // A hidden or disabled button is passed over. The first usable one is clicked, and its own
        // handler then decides what happens, so no pop() follows here.
        if (button->property(kEscapeProperty).toBool() && button->isVisibleTo(m_content) && button->isEnabled()) {
            button->click();
            return;
        }
    }
    pop();
}

QList<QWidget *> PopRoute::tabStops() const
{
    QList<QWidget *> stops;
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // this route. Widgets with a focus proxy are left out because their proxy is a stop of its
    // own; counting both would make Tab stall.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && !w->focusProxy() &&
            (w->focusPolicy() & Qt::TabFocus))
            stops.append(w);
    }
    return stops;
}

bool PopRoute::isTopmost() const
{
    if (m_closing || !m_window)
        return false;
    // Routes are children of the window in the order they were pushed; the last open one is on top.
    const QList<PopRoute *> routes = m_window->findChildren<PopRoute *>(Qt::FindDirectChildrenOnly);
    // Closing routes are skipped, so the one beneath counts as topmost as soon as pop() is called
    // on the upper one.
    for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
        if (!(*it)->isClosing())
            return *it == this;
    }
    return false;
}

bool PopRoute::focusNextPrevChild(bool next)
{
    const QList<QWidget *> stops = tabStops();
    if (stops.isEmpty())
        return true; // nothing to go to, and nothing outside either
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : stops.size() - 1;
    else
        to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Returning true tells Qt the move is done; false would let it look for a stop outside the
    // route.
    return true;
}

void PopRoute::keepFocusInside(QWidget *now)
{
    // Focus that lands in the window outside the topmost route (a shortcut, a mnemonic, a program) comes
    // back in; other windows (the message dialogs) are left alone.
    if (!now || !m_window || now->window() != m_window->window() || isAncestorOf(now) || !isTopmost())
        return;
    if (PopRoute *other = of(now); other && other != this)
        return;
    const QList<QWidget *> stops = tabStops();
    QWidget *target = stops.isEmpty() ? m_content : stops.first();
    target->setFocus(Qt::OtherFocusReason);
}

void PopRoute::restoreFocus()
{
    // Only when the focus is still inside this route: a route beneath or the page takes over otherwise.
    QWidget *focus = QApplication::focusWidget();
    if (focus && !isAncestorOf(focus))
        return;
    // The earlier widget may be gone by now, which the QPointer shows as null, or hidden or
    // disabled; then the focus is simply cleared.
    if (m_previousFocus && m_previousFocus->isVisible() && m_previousFocus->isEnabled()) {
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    } else if (focus) {
        focus->clearFocus();
    }
}

PopRoute *PopRoute::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *route = qobject_cast<PopRoute *>(const_cast<QWidget *>(w))) {
            return route;
        }
    }
    return nullptr;
}

bool PopRoute::popFrom(const QWidget *inside)
{
    PopRoute *route = of(inside);
    if (!route) {
        return false;
    }
    route->pop();
    return true;
}

void PopRoute::pop()
{
    if (m_closing) {
        return;
    }
    // Set before the focus moves: isTopmost() is then false, so keepFocusInside() does not pull
    // the focus straight back in.
    m_closing = true;
    restoreFocus();
    // The way out takes as long as the part already travelled: popped at progress 0.5 with a
    // length of 300, it runs 150 ms from 0.5 to 0.
    const int remaining = static_cast<int>(transitionLength() * m_progress);
    if (remaining <= 0) {
        m_transition->stop();
        finish();
        return;
    }
    m_transition->stop();
    m_transition->setStartValue(m_progress);
    m_transition->setEndValue(0.0);
    m_transition->setDuration(remaining);
    m_transition->start();
}

void PopRoute::finish()
{
    hide();
    emit popped();
    // Deletion waits for the event loop, because this runs inside the animation's signal or a
    // click handler of the content, both of which belong to the route.
    deleteLater();
}

void PopRoute::place()
{
    if (!m_window) {
        return;
    }
    setGeometry(m_window->rect());
    // Without a placement the content fills the route.
    QRect target = m_placement ? m_placement(m_window->size()) : rect();
    // At progress 0.5 the content sits 12 pixels below its target, at 1 exactly on it.
    target.translate(0, static_cast<int>((1.0 - m_progress) * kSlide));
    m_content->setGeometry(target);
}

bool PopRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is only observed; the host still handles it.
    return QWidget::eventFilter(watched, event);
}

void PopRoute::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor backdrop = AppStyle::kBackdrop;
    // The backdrop darkens with the transition: alpha 40 of 255 halfway, 80 when fully in.
    backdrop.setAlpha(static_cast<int>(kBackdropAlpha * m_progress));
    painter.fillRect(rect(), backdrop);
}

// The backdrop takes every click so nothing underneath is reached, and closes nothing.
void PopRoute::mousePressEvent(QMouseEvent *event)
{
    // An ignored mouse event would be passed on to the parent, which is the host under the route.
    event->accept();
}

void PopRoute::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void PopRoute::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void PopRoute::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

PopRoute *Util::push(QWidget *context, QWidget *page)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("pushPanel"));
    panel->setProperty(AppStyle::kPanelProperty, true);
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout makes page a child of panel, so deleting the panel, also when push() finds no
    // host, deletes the page.
    column->addWidget(page);
    return PopRoute::push(context, panel, [](const QSize &window) {
        // A window of 1000 by 800 gives a panel at (0, 150) of 1000 by 650; place() asks again
        // after each resize.
        return QRect(0, kPushTop, window.width(), window.height() - kPushTop);
    });
}
