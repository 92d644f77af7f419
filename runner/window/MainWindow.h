#pragma once

#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

class QScreen;
class QScrollArea;

// The main window: a fixed content area of 840 x 720 showing the application's root view. Where 840 x 720
// does not fit the screen's available area (a large scale factor on a small screen), the window takes the room
// there is and the content scrolls, following the keyboard focus, so every control stays reachable. It lives
// for the whole run; closing it hides it (the tray keeps the application reachable), and the window toggle shows
// or hides it. Without a tray host, closing minimises it instead, so it can never become unreachable.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 840;
    static constexpr int kHeight = 720;

    explicit MainWindow(QWidget *parent = nullptr);

    // The window's size for a screen whose available area is `available`, the window manager's frame
    // around it being `frame`: 840 x 720, or less in either direction where that does not fit.
    static QSize fittedSize(const QSize &available, const QMargins &frame);
    // Sizes the window for its screen again (done on show and whenever the screen or its area changes).
    void fitToScreen();
    // The scroll area the content lies in (it scrolls only while the window is smaller than the content).
    QScrollArea *scrollArea() const { return m_scroll; }

    // Takes the root view (ownership taken); replaces an earlier one.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // Shown: brought to the front, in the task bar ("regular"); hidden: only in the tray ("accessory").
    bool isShownState() const { return m_shown; }
    // Hidden -> shown and brought to the front; shown -> hidden.
    void toggle();
    // Shows the window and brings it to the front (a second start of the application asks for this).
    void bringToFront();
    void hideToTray();

    // Whether a tray host exists; without one, closing minimises.
    void setTrayAvailable(bool available)
    {
        m_trayAvailable = available;
        m_trayProbe = {};
    }
    // Asked on every close instead: a tray host that appears (or goes) after start-up counts from then on.
    void setTrayProbe(std::function<bool()> probe) { m_trayProbe = std::move(probe); }
    // Lets the next close really close (quitting).
    void setQuitting(bool quitting) { m_quitting = quitting; }

    // Told after every change of the shown state.
    std::function<void(bool shown)> onShownChanged;
    // Told once, when the window has painted for the first time.
    std::function<void()> onFirstPaint;

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setShown(bool shown);
    void followScreen();

    QScrollArea *m_scroll = nullptr;
    QPointer<QScreen> m_screen;
    bool m_screenWatched = false;

    QWidget *m_content = nullptr;
    bool m_shown = false;
    bool m_trayAvailable = true;
    std::function<bool()> m_trayProbe;
    bool m_quitting = false;
    bool m_painted = false;
};
