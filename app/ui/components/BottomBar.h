#pragma once

#include "app/core/EventBus.h"

#include <QWidget>

#include <array>

class QLabel;
class QToolButton;

// The status strip at the bottom of the main window: seven cells of equal width (plate, ambient and water
// temperatures, fan and pump power, CPU temperature) and the current mode name. It keeps no copy of the
// status record: every refresh reads Global's afresh. While shown it listens to the event bus and redraws on
// UpdateBottomBarEvent only; hidden, it listens to nothing and so never repaints. Before the mode name sits a
// warning cell, shown only while a plate is near the dew point; after it, the button that opens the history.
class BottomBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGap = 4;
    static constexpr int kCells = 7;
    static constexpr std::size_t kCpuCell = 6;
    // Shown for the CPU temperature while there is no reading.
    static constexpr QChar kNoValue = QChar(0x2014);

    explicit BottomBar(QWidget *parent = nullptr);

    // Copies the status record and the translated labels into the cells.
    void refresh();

    // The text of cell i (0-6) and of the mode name, as shown.
    QString cellText(int index) const;
    QString modeText() const;
    // The note on the CPU cell while there is no reading (the status menu's, translated); empty otherwise.
    QString cpuNoteText() const;
    // The condensation warning cell as shown ("凝露风险 21.4℃"); empty while it is hidden.
    QString warningText() const;

    // Cell texts from a status record, in order ("左冷凌板 12", ..., "CPU温度 45.0"), translated. A cell shows
    // its text on one line, or its label above its value where one line does not fit.
    static std::array<QString, kCells> cellTexts(const struct Fan &fan);
    // The same with the values' full names ("Ambient temperature 26" where the cell reads "Ambient 26"): the
    // cells' accessible names.
    static std::array<QString, kCells> spokenTexts(const struct Fan &fan);

signals:
    // The history button was pressed.
    void historyRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The smallest text a cell shrinks to, in pixels.
    static constexpr int kSmallestFontPx = 8;
    // The cell's text as cellText() tells it (the label shows stacked above the value where need be).
    static constexpr const char *kTextProperty = "cellText";

    // Shows the cell's text on one line or stacked, in the strip's font or smaller, so that it fits.
    void fitCell(QLabel *cell);

    std::array<QLabel *, kCells> m_cells{};
    QLabel *m_mode = nullptr;
    QLabel *m_warning = nullptr;
    QToolButton *m_history = nullptr;
    Subscription m_events;
};
