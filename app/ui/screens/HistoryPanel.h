#pragma once

#include "app/core/EventBus.h"

#include <QWidget>

#include <array>
#include <cstdint>

class HistoryChart;
class HistoryLegend;
class QLabel;
class QPushButton;
class QToolButton;
class TemperatureHistory;

// The "历史曲线" panel: the temperature history of the last 24 hours as a chart, zoomed to the last 10
// minutes, hour or 24 hours, and its export as CSV. Opened over the home page by the status strip's history
// button and the tray menu; follows every tick while open; its return button closes it.
class HistoryPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::array<std::int64_t, 3> kSpansMs{10LL * 60 * 1000, 60LL * 60 * 1000,
                                                          24LL * 60 * 60 * 1000};

    explicit HistoryPanel(const TemperatureHistory &history, QWidget *parent = nullptr);

    // Shows the last kSpansMs[index].
    void zoom(int index);
    // Writes the samples of the shown span as CSV to `path` (replacing the file); false when it cannot be
    // written, with the reason on the panel.
    bool exportCsv(const QString &path);

    HistoryChart *chart() const { return m_chart; }
    HistoryLegend *legend() const { return m_legend; }
    void refresh();

private:
    void chooseExportFile();
    void retranslate();

    const TemperatureHistory &m_history;
    QLabel *m_title;
    std::array<QPushButton *, 3> m_zoom{};
    QPushButton *m_export;
    QLabel *m_status;
    HistoryChart *m_chart;
    HistoryLegend *m_legend = nullptr;
    QToolButton *m_back;
    int m_zoomIndex = 1;
    // Where the last export went, or why it failed.
    QString m_exportNote;
    Subscription m_events;
};
