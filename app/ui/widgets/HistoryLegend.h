#pragma once

#include "app/ui/charts/HistoryChart.h"

#include <QWidget>

#include <array>

class QToolButton;

// The history chart's legend: one toggle per line, its swatch drawn with the line's own pen (dashed for
// the powers), in rows above the chart. A toggle shows or hides its line; it is a checkable button, so the
// keyboard and screen readers use it as they use any other.
class HistoryLegend : public QWidget
{
public:
    explicit HistoryLegend(HistoryChart *chart, QWidget *parent = nullptr);

    QToolButton *toggle(HistoryChart::Line line) const { return m_toggles[static_cast<std::size_t>(line)]; }
    // Texts in the current language, swatches in the current look.
    void retranslate();

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSwatches();

    HistoryChart *m_chart;
    std::array<QToolButton *, HistoryChart::LineCount> m_toggles{};
};
