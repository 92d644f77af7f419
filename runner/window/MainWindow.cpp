#include "runner/window/MainWindow.h"

#include "runner/window/TrayMenu.h"

#include "app/ui/components/PopRoute.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace
{

// Room kept around a focused control scrolled into view, so its focus frame shows too.
constexpr int kFocusMargin = 16;
// The smallest window still worth showing; below it the window is left this big and the screen cuts it.
constexpr int kSmallest = 200;

// Scrolls bar so that the span [start, start + length) shows in room, with a margin where there is space.
void reveal(QScrollBar *bar, int start, int length, int room)
{
    int value = bar->value();
    if (length + 2 * kFocusMargin > room) {
        value = start;
    } else if (start - kFocusMargin < value) {
        value = start - kFocusMargin;
    } else if (start + length + kFocusMargin > value + room) {
        value = start + length + kFocusMargin - room;
    }
    bar->setValue(value);
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Zelvora"));
    setWindowIcon(TrayMenu::applicationIcon());
    // A fixed content size: no resize handle, no maximise.
    setFixedSize(kWidth, kHeight);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("mainWindow.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area itself is no stop of the Tab chain: the content's controls are.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_scroll);
    // A control reached by the keyboard is scrolled into view, once the lists inside the content have
    // scrolled it into theirs.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_content && m_content->isAncestorOf(now)) {
            QTimer::singleShot(0, this, [this, focus = QPointer<QWidget>(now)] {
                if (focus && focus->hasFocus() && m_content && m_content->isAncestorOf(focus)) {
                    // The whole control (not only a text field's cursor, as ensureWidgetVisible would), or the
                    // start of one larger than the window.
                    const QRect at(focus->mapTo(m_content, QPoint(0, 0)), focus->size());
                    const QSize room = m_scroll->viewport()->size();
                    reveal(m_scroll->horizontalScrollBar(), at.left(), at.width(), room.width());
                    reveal(m_scroll->verticalScrollBar(), at.top(), at.height(), room.height());
                }
            });
        }
    });
}

QSize MainWindow::fittedSize(const QSize &available, const QMargins &frame)
{
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    return {std::clamp(width, kSmallest, kWidth), std::clamp(height, kSmallest, kHeight)};
}

void MainWindow::fitToScreen()
{
    QScreen *screen = this->screen();
    if (!screen) {
        return;
    }
    // The window manager's frame is known once the window is shown; until then a title bar's worth is kept.
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull() && !isVisible()) {
        frame = QMargins(0, fontMetrics().height() * 2, 0, 0);
    }
    const QRect available = screen->availableGeometry();
    const QSize size = fittedSize(available.size(), frame);
    if (size != this->size()) {
        setFixedSize(size);
    }
    // A window smaller than the content is kept on the screen, its title bar within reach.
    if (size != QSize(kWidth, kHeight) && isVisible()) {
        QRect outer = frameGeometry();
        const int right = std::max(available.left(), available.right() - outer.width() + 1);
        const int bottom = std::max(available.top(), available.bottom() - outer.height() + 1);
        outer.moveLeft(std::clamp(outer.left(), available.left(), right));
        outer.moveTop(std::clamp(outer.top(), available.top(), bottom));
        if (outer.topLeft() != frameGeometry().topLeft()) {
            move(outer.topLeft());
        }
    }
}

void MainWindow::followScreen()
{
    QWindow *handle = windowHandle();
    if (!handle) {
        return;
    }
    if (m_screen != handle->screen()) {
        if (m_screen) {
            disconnect(m_screen, nullptr, this, nullptr);
        }
        m_screen = handle->screen();
        if (m_screen) {
            connect(m_screen, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen);
        }
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWindow *handle = windowHandle();
    if (handle && !m_screenWatched) {
        m_screenWatched = true;
        connect(handle, &QWindow::screenChanged, this, [this] {
            followScreen();
            fitToScreen();
        });
    }
    followScreen();
    fitToScreen();
    // The frame arrives with the window manager's reparenting, after the show.
    QTimer::singleShot(0, this, &MainWindow::fitToScreen);
}

void MainWindow::setContent(QWidget *content)
{
    if (QWidget *old = m_scroll->takeWidget()) {
        delete old;
    }
    m_content = content;
    if (m_content) {
        // The content keeps the fixed size it was laid out for, whatever room the window has; routes pushed
        // from inside it lie over it and scroll with it.
        m_content->setFixedSize(kWidth, kHeight);
        m_content->setProperty(PopRoute::kHostProperty, true);
        m_scroll->setWidget(m_content);
    }
    fitToScreen();
}

void MainWindow::toggle()
{
    if (!m_shown) {
        bringToFront();
    } else {
        hideToTray();
    }
}

void MainWindow::bringToFront()
{
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
    setShown(true);
}

void MainWindow::hideToTray()
{
    hide();
    setShown(false);
}

void MainWindow::setShown(bool shown)
{
    m_shown = shown;
    if (onShownChanged) {
        onShownChanged(shown);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_quitting) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_trayProbe ? m_trayProbe() : m_trayAvailable) {
        toggle();
    } else {
        // Nothing else could bring a hidden window back.
        showMinimized();
    }
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        if (onFirstPaint) {
            onFirstPaint();
        }
    }
}
