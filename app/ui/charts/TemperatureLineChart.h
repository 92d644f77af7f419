#pragma once

#include "app/core/EventBus.h"
#include "app/ui/charts/LineChartBase.h"

#include <vector>

// The temperature scheme: target cold-plate temperature over the CPU temperature, with the unit's present
// state marked; follows the status while shown.
class TemperatureLineChart : public LineChartBase
{
    Q_OBJECT
public:
    static constexpr double kYMax = 45;

    TemperatureLineChart(std::vector<int> values, std::vector<int> xPositions, QWidget *parent = nullptr);

    void setValues(std::vector<int> values);

protected:
    QString label(Side side, int v) const override;
    QString tooltipText(int index, double y) const override;
    void fillSeries() override;
    QString curveTitle(int curve) const override;
    QList<LegendEntry> legendEntries() const override;

private:
    std::vector<int> m_values;
    std::vector<int> m_xPositions;
    Area m_area;
    QXYSeries *m_curve = nullptr;
    QLineSeries *m_marker = nullptr;
    Subscription m_subscription;
};
