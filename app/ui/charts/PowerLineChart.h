#pragma once

#include "app/ui/charts/LineChartBase.h"

#include <vector>

// The power scheme: target cooling power over the CPU temperature. Changes only when its screen refills it.
class PowerLineChart : public LineChartBase
{
    Q_OBJECT
public:
    static constexpr double kYMax = 105;

    PowerLineChart(std::vector<int> values, std::vector<int> xPositions, QWidget *parent = nullptr);

    void setValues(std::vector<int> values);

protected:
    QString label(Side side, int v) const override;
    void fillSeries() override;
    QString curveTitle(int curve) const override;
    QList<LegendEntry> legendEntries() const override;

private:
    std::vector<int> m_values;
    std::vector<int> m_xPositions;
    Area m_area;
    QXYSeries *m_curve = nullptr;
};
