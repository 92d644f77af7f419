#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// A modal overlay laid over the whole window: the page underneath stays in place and shows wherever the
// content does not cover it; clicks on the backdrop do nothing. It comes in and goes out over 300 ms and
// closes only when its content pops it. The route belongs to the window and deletes itself, with its
// content, once it has gone out. While open, the keyboard focus stays inside the topmost route (Tab and
// Shift+Tab go round its controls); when it closes, the focus goes back to where it was before.
class PopRoute : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTransitionMs = 300;

    // Where the content goes, in window coordinates, for a window of the given size.
    using Placement = std::function<QRect(const QSize &window)>;

    // Lays content (ownership taken) over the window of context and starts the transition in.
    static PopRoute *push(QWidget *context, QWidget *content, Placement placement);

    // A widget with this property set to true stands for the window: routes pushed from inside it are laid
    // over it rather than over the top-level window (the main window's content, which scrolls when the
    // window is smaller than it, and the routes with it).
    static constexpr const char *kHostProperty = "popRouteHost";
    // What routes pushed from context lie over: its nearest ancestor (or itself) marked as host, else its
    // top-level window.
    static QWidget *hostOf(QWidget *context);
    // Escape closes the topmost route as its content's own way back does: a button inside the content with
    // this property set to true is pressed (the return and close buttons carry it); without one the route
    // pops.
    static constexpr const char *kEscapeProperty = "closesOnEscape";
    // Whether a route is open over host (one that is going out does not count).
    static bool anyOpen(const QWidget *host);

    // The route that shows widget (the widget itself or one of its ancestors is a route's content).
    static PopRoute *of(const QWidget *widget);
    // What a panel calls to close itself: pops the route it is shown in. False when it is not in one.
    static bool popFrom(const QWidget *inside);

    // Starts the transition out; a second call does nothing.
    void pop();
    bool isClosing() const { return m_closing; }
    QWidget *content() const { return m_content; }

    // Test seam: the length of both transitions for routes pushed afterwards (0: at once).
    static void setTransitionMs(int ms);
    static int transitionMs();

signals:
    // The route has gone out; it is deleted right after.
    void popped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    PopRoute(QWidget *window, QWidget *content, Placement placement);
    void place();
    void finish();
    // The controls inside the route that Tab reaches, in focus-chain order.
    QList<QWidget *> tabStops() const;
    // This route is open and lies above every other open route of its window.
    bool isTopmost() const;
    void keepFocusInside(QWidget *now);
    void escape();
    void restoreFocus();

    QPointer<QWidget> m_window;
    QWidget *m_content;
    Placement m_placement;
    QVariantAnimation *m_transition = nullptr;
    qreal m_progress = 0.0;
    bool m_closing = false;
    QPointer<QWidget> m_previousFocus;
};

namespace Util
{

// Space the panels of push() leave at the top of the window (on the home page: the banner).
inline constexpr int kPushTop = 150;

// Opens a secondary panel: a white container as wide as the window and as high as the window less 150,
// placed 150 below its top, holding page (ownership taken), in a PopRoute. The page closes itself with
// PopRoute::popFrom(this).
PopRoute *push(QWidget *context, QWidget *page);

} // namespace Util
