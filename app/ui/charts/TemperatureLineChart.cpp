/*
 * Draws target temperatures as entered, with the area below filled down to zero and a marker for
 * the present state. The series are made once in the constructor and refilled by fillSeries() on
 * each rebuild, which setValues() or a temperature event starts. The marker's points and note are
 * fetched afresh each time, so an event moves the marker although the curve's values are
 * unchanged.
 */
#include "app/ui/charts/TemperatureLineChart.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/ChartSupport.h"
#include "app/ui/components/AppStyle.h"

#include <QLineSeries>

TemperatureLineChart::TemperatureLineChart(std::vector<int> values, std::vector<int> xPositions,
                                           QWidget *parent)
    : LineChartBase(kYMax, parent), m_values(std::move(values)), m_xPositions(std::move(xPositions))
{
    setObjectName(QStringLiteral("TemperatureLineChart"));
    m_area = addArea(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    // The curve is made before the marker, which gives them the data series indices 0 and 1 that
    // tooltipText() tests for.
    m_curve = addCurve(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    m_marker = addMarker(AppStyle::kChartMarker);
    rebuild();
    // Comes after the first rebuild, when the series the handler refills exist. A hidden chart
    // ignores the event, which saves rebuilding something nobody sees.
    m_subscription = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<TemperChangeEvent>(event) && isVisible())
            rebuild();
    });
}

void TemperatureLineChart::setValues(std::vector<int> values)
{
    m_values = std::move(values);
    rebuild();
}

void TemperatureLineChart::fillSeries()
{
    const QList<QPointF> curve = curvePoints(m_values, m_xPositions);
    setCurvePoints(m_curve, curve);
    fillArea(m_area, curve, 0);
    setPoints(m_marker, ChartSupport::markerPoints());
    setMarkerNote(ChartSupport::markerNote());
}

QString TemperatureLineChart::label(Side side, int v) const
{
    if (side == Side::Left)
        return ChartSupport::temperatureLeftLabel(v);
    if (side == Side::Right)
        return ChartSupport::temperatureRightLabel(v);
    return LineChartBase::label(side, v);
}

QString TemperatureLineChart::curveTitle(int) const
{
    return i18n::qtr("设定温度");
}

QList<LineChartBase::LegendEntry> TemperatureLineChart::legendEntries() const
{
    QList<LegendEntry> entries{{i18n::qtr("设定温度"), AppStyle::kChartCurveTo, false}};
    // The dot is explained while it is drawn; without a CPU reading the note stands in its place.
    if (!ChartSupport::markerPoints().isEmpty())
        entries.append({i18n::qtr("冷凌板当前温度"), AppStyle::kChartMarker, true});
    return entries;
}

// The indices differ from the temperature-difference chart: there is no ambient line here, so the
// marker is 1 and not 2. Other indices give an empty text.
QString TemperatureLineChart::tooltipText(int index, double y) const
{
    if (index == 0)
        return ChartSupport::degreesText(i18n::qtr("设定温度"), y, true);
    if (index == 1)
        return ChartSupport::degreesText(i18n::qtr("冷凌板当前温度"), y, false);
    return {};
}
