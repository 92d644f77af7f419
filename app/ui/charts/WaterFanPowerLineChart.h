/*
 * Declares a chart that keeps two value lists over one shared list of x positions and pairs each
 * list with its own curve and area.
 */
#pragma once

#include "app/ui/charts/LineChartBase.h"

#include <vector>

// The pump and fan power curves together (pump first). Changes only when its screen refills it.
class WaterFanPowerLineChart : public LineChartBase
{
    Q_OBJECT
public:
    static constexpr double kYMax = 105;

    WaterFanPowerLineChart(std::vector<int> pump, std::vector<int> fan, std::vector<int> xPositions,
                           QWidget *parent = nullptr);

    void setValues(std::vector<int> pump, std::vector<int> fan);

protected:
    QString label(Side side, int v) const override;
    void fillSeries() override;
    // Index 0 names the pump; any other index names the fan.
    QString curveTitle(int curve) const override;
    QList<LegendEntry> legendEntries() const override;

private:
    std::vector<int> m_pump;
    std::vector<int> m_fan;
    std::vector<int> m_xPositions;
    Area m_pumpArea;
    Area m_fanArea;
    // Null until the constructor's body makes them, so rebuild() must not run earlier.
    QXYSeries *m_pumpCurve = nullptr;
    QXYSeries *m_fanCurve = nullptr;
};
