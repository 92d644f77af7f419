#include "runner/window/MainWindow.h"

#include "runner/window/TrayMenu.h"

#include <QCloseEvent>
#include <QVBoxLayout>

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
}

void MainWindow::setContent(QWidget *content)
{
    delete m_content;
    m_content = content;
    if (m_content) {
        layout()->addWidget(m_content);
    }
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
    if (m_trayAvailable) {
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
