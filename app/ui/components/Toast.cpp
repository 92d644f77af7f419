/*
 * Shows a passing message in a label that is a direct child of the window. show() looks that child
 * up by its object name, creates it on first use and hands the text to present(), which restarts
 * the opacity animation from the beginning. When the animation runs out the label is hidden but
 * stays in the window for the next message. An event filter on the window places the label again
 * on a resize and lifts it over newly added children.
 */
#include "app/ui/components/Toast.h"

#include <QAccessible>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace
{

constexpr auto kName = "toast";

} // namespace

Toast::Toast(QWidget *window) : QLabel(window)
{
    setObjectName(QLatin1String(kName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    m_opacity = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_opacity);
    // One animation for the whole life (opaque, then fading), so it runs on the animation clock throughout.
    m_life = new QPropertyAnimation(m_opacity, "opacity", this);
    m_life->setDuration(kShowMs + kFadeMs);
    m_life->setKeyValueAt(0.0, 1.0);
    // The step lies at 2000 / 2400, about 0.83: the opacity holds at 1 up to there and falls to 0
    // over the last 400 ms.
    m_life->setKeyValueAt(double(kShowMs) / (kShowMs + kFadeMs), 1.0);
    m_life->setKeyValueAt(1.0, 0.0);
    connect(m_life, &QAbstractAnimation::finished, this, &QWidget::hide);
    window->installEventFilter(this);
}

Toast *Toast::show(QWidget *context, const QString &message)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    auto *toast = window->findChild<Toast *>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    if (!toast)
        toast = new Toast(window);
    toast->present(message);
    return toast;
}

Toast *Toast::current(QWidget *context)
{
    if (!context)
        return nullptr;
    auto *toast = context->window()->findChild<Toast *>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    return toast && toast->isVisible() ? toast : nullptr;
}

void Toast::present(const QString &message)
{
    setText(message);
    setAccessibleName(message);
    // Stopping halfway does not emit finished, so a message that replaces another is not hidden by
    // the old run. The opacity is reset because the old run may already have been fading.
    m_life->stop();
    m_opacity->setOpacity(1.0);
    place();
    // Qualified because the static show() of this class hides the one of QWidget.
    QWidget::show();
    raise();
    m_life->start();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void Toast::place()
{
    adjustSize();
    const QWidget *window = parentWidget();
    // Leaves 20 free on either side at least: in a window 300 wide, a text wanting 400 gets 260
    // and starts at x = 20.
    const int width = std::min(sizeHint().width(), window->width() - 40);
    const int x = (window->width() - width) / 2;
    const int y = window->height() - kBottomGap - sizeHint().height();
    // In a very low window y would turn negative; the label then starts at the top edge.
    setGeometry(x, std::max(0, y), width, sizeHint().height());
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) {
        // Stays over what the window gains meanwhile (a panel, a rebuilt page), once that is in place.
        QMetaObject::invokeMethod(this, [this] { raise(); }, Qt::QueuedConnection);
    }
    return QLabel::eventFilter(watched, event);
}
