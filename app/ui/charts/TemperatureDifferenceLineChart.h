#pragma once

#include "app/core/EventBus.h"
#include "app/ui/charts/LineChartBase.h"

#include <vector>

// The temperature-difference scheme as the target temperature it gives: each value is a difference below
// the ambient temperature, so the curve is drawn at ambient minus value, with the area between the curve
// and the ambient line filled. Also shows the ambient line and the unit's present state, and follows the
// status while shown. The ambient value is fixed when the chart is made.
class TemperatureDifferenceLineChart : public LineChartBase
{
    Q_OBJECT
public:
    static constexpr double kYMax = 45;
    static constexpr double kDefaultAmbient = 30;
    static constexpr double kMaxAmbient = 40;
    // The ambient line runs from x 1 to x 103.
    static constexpr double kAmbientFrom = 1;
    static constexpr double kAmbientTo = 103;

    TemperatureDifferenceLineChart(std::vector<int> values, std::vector<int> xPositions,
                                   QWidget *parent = nullptr);

    void setValues(std::vector<int> values);
    double ambient() const { return m_ambient; }

    // The ambient value for a status record's ambient temperature (0 or less: none reported).
    static double ambientFor(int envTemp);

protected:
    QString label(Side side, int v) const override;
    QString tooltipText(int index, double y) const override;
    void fillSeries() override;
    double plotValue(int curve, double value) const override;
    double schemeValue(int curve, double y) const override;
    QString curveTitle(int curve) const override;
    QList<LegendEntry> legendEntries() const override;

private:
    std::vector<int> m_values;
    std::vector<int> m_xPositions;
    double m_ambient;
    Area m_area;
    QXYSeries *m_curve = nullptr;
    QLineSeries *m_ambientLine = nullptr;
    QLineSeries *m_marker = nullptr;
    Subscription m_subscription;
};
