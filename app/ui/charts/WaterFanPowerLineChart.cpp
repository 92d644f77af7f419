/*
 * Draws two power curves over the same x positions, each with its own area filled down to zero.
 * The constructor makes areas and curves once, and setValues() replaces both value lists before a
 * rebuild refills them through fillSeries(). No status event is followed, so the picture changes
 * through setValues() or a direct rebuild().
 */
#include "app/ui/charts/WaterFanPowerLineChart.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/ChartSupport.h"
#include "app/ui/components/AppStyle.h"

WaterFanPowerLineChart::WaterFanPowerLineChart(std::vector<int> pump, std::vector<int> fan,
                                               std::vector<int> xPositions, QWidget *parent)
    : LineChartBase(kYMax, parent), m_pump(std::move(pump)), m_fan(std::move(fan)),
      m_xPositions(std::move(xPositions))
{
    setObjectName(QStringLiteral("WaterFanPowerLineChart"));
    // Both areas take the scheme gradient; only the fan line has its own colours.
    m_pumpArea = addArea(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    m_fanArea = addArea(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    // The pump curve has to be made first: curves are numbered in the order they are made, and
    // curveTitle() takes 0 for the pump.
    m_pumpCurve = addCurve(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    m_fanCurve = addCurve(AppStyle::kChartFanFrom, AppStyle::kChartFanTo);
    rebuild();
}

void WaterFanPowerLineChart::setValues(std::vector<int> pump, std::vector<int> fan)
{
    m_pump = std::move(pump);
    m_fan = std::move(fan);
    // One rebuild after both assignments, so a new pump list is never drawn with the old fan list.
    rebuild();
}

void WaterFanPowerLineChart::fillSeries()
{
    const QList<QPointF> pump = curvePoints(m_pump, m_xPositions);
    const QList<QPointF> fan = curvePoints(m_fan, m_xPositions);
    setCurvePoints(m_pumpCurve, pump);
    setCurvePoints(m_fanCurve, fan);
    fillArea(m_pumpArea, pump, 0);
    fillArea(m_fanArea, fan, 0);
}

QString WaterFanPowerLineChart::curveTitle(int curve) const
{
    return i18n::qtr(curve == 0 ? "水泵功率" : "风扇功率");
}

QList<LineChartBase::LegendEntry> WaterFanPowerLineChart::legendEntries() const
{
    // Each entry uses the end colour of its curve's gradient, so a colour changed in the
    // constructor must be changed here too.
    return {{i18n::qtr("水泵功率"), AppStyle::kChartCurveTo, false},
            {i18n::qtr("风扇功率"), AppStyle::kChartFanTo, false}};
}

QString WaterFanPowerLineChart::label(Side side, int v) const
{
    if (side == Side::Left)
        return ChartSupport::powerLeftLabel(v, i18n::qtr("功率"));
    if (side == Side::Right)
        return ChartSupport::powerRightLabel(v);
    return LineChartBase::label(side, v);
}
