/*
 * Draws one power curve over the x positions, with the area below it filled down to zero. The
 * constructor makes the area and curve once; after that setValues() swaps the values and rebuild()
 * refills the same series through fillSeries().
 */
#include "app/ui/charts/PowerLineChart.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/ChartSupport.h"
#include "app/ui/components/AppStyle.h"

PowerLineChart::PowerLineChart(std::vector<int> values, std::vector<int> xPositions, QWidget *parent)
    : LineChartBase(kYMax, parent), m_values(std::move(values)), m_xPositions(std::move(xPositions))
{
    setObjectName(QStringLiteral("PowerLineChart"));
    m_area = addArea(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    m_curve = addCurve(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    // Has to come after addArea() and addCurve(), because fillSeries() writes into both. Called
    // from this constructor's body, the virtual call already reaches this class's overrides.
    rebuild();
}

void PowerLineChart::setValues(std::vector<int> values)
{
    m_values = std::move(values);
    rebuild();
}

void PowerLineChart::fillSeries()
{
    const QList<QPointF> curve = curvePoints(m_values, m_xPositions);
    setCurvePoints(m_curve, curve);
    fillArea(m_area, curve, 0);
}

QString PowerLineChart::curveTitle(int) const
{
    return i18n::qtr("制冷功率");
}

QList<LineChartBase::LegendEntry> PowerLineChart::legendEntries() const
{
    return {{i18n::qtr("制冷功率"), AppStyle::kChartCurveTo, false}};
}

QString PowerLineChart::label(Side side, int v) const
{
    if (side == Side::Left)
        return ChartSupport::powerLeftLabel(v, i18n::qtr("制冷功率"));
    if (side == Side::Right)
        return ChartSupport::powerRightLabel(v);
    return LineChartBase::label(side, v);
}
