/*
 * Turns stored differences into target temperatures by subtracting them from one ambient value,
 * and draws them with the ambient line and the present-state marker. The constructor reads the
 * ambient value, makes the series and fills them. Later refills come from setValues() or from a
 * temperature event while the chart is visible. plotValue() and schemeValue() use the same ambient
 * value as fillSeries(), so edited points and the drawn curve share one scale.
 */
#include "app/ui/charts/TemperatureDifferenceLineChart.h"

#include "app/core/Global.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/ChartSupport.h"
#include "app/ui/components/AppStyle.h"

#include <QLineSeries>

TemperatureDifferenceLineChart::TemperatureDifferenceLineChart(std::vector<int> values,
                                                               std::vector<int> xPositions, QWidget *parent)
    : LineChartBase(kYMax, parent), m_values(std::move(values)), m_xPositions(std::move(xPositions)),
      m_ambient(ambientFor(Global::instance().fan.envTemp))
{
    setObjectName(QStringLiteral("TemperatureDifferenceLineChart"));
    m_area = addArea(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    m_curve = addCurve(AppStyle::kChartCurveFrom, AppStyle::kChartCurveTo);
    m_ambientLine = addLine(AppStyle::kChartAmbient, kCurveWidth, false);
    m_marker = addMarker(AppStyle::kChartMarker);
    rebuild();
    // Subscribed last, so that an event finds all series made. Events that arrive while the chart
    // is hidden cause no rebuild here.
    m_subscription = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<TemperChangeEvent>(event) && isVisible())
            rebuild();
    });
}

// A reading of 0 gives the default 30, 25 stays 25, and 55 is held at 40, which keeps the line
// below the chart's top of 45.
double TemperatureDifferenceLineChart::ambientFor(int envTemp)
{
    if (envTemp <= 0)
        return kDefaultAmbient;
    return std::min<double>(envTemp, kMaxAmbient);
}

void TemperatureDifferenceLineChart::setValues(std::vector<int> values)
{
    m_values = std::move(values);
    rebuild();
}

void TemperatureDifferenceLineChart::fillSeries()
{
    const double a = m_ambient;
    // With ambient 30 a stored difference of 12 is plotted at 18, so a larger difference lies
    // lower.
    const QList<QPointF> curve = curvePoints(m_values, m_xPositions, [a](int v) { return a - v; });
    setCurvePoints(m_curve, curve);
    fillArea(m_area, curve, a); // the area above the curve, cut at the ambient line
    setPoints(m_ambientLine, {QPointF(kAmbientFrom, a), QPointF(kAmbientTo, a)});
    setPoints(m_marker, ChartSupport::markerPoints());
    setMarkerNote(ChartSupport::markerNote());
}

QString TemperatureDifferenceLineChart::label(Side side, int v) const
{
    switch (side) {
    case Side::Left:
        return ChartSupport::temperatureLeftLabel(v);
    case Side::Right:
        // The exact comparison works because m_ambient holds a whole number: it comes from an int
        // or from one of the whole constants. At that tick the ambient label takes the place of
        // the ordinary one.
        if (v == m_ambient)
            return i18n::qtr("环境温度") + QLatin1Char('\n') + QString::number(m_ambient, 'f', 1) +
                   QStringLiteral("℃");
        return ChartSupport::temperatureRightLabel(v);
    case Side::Bottom:
        break;
    }
    return LineChartBase::label(side, v);
}

double TemperatureDifferenceLineChart::plotValue(int, double value) const
{
    return m_ambient - value;
}

// The inverse of plotValue(): with ambient 30, a point at y 18 gives back the difference 12.
double TemperatureDifferenceLineChart::schemeValue(int, double y) const
{
    return m_ambient - y;
}

QString TemperatureDifferenceLineChart::curveTitle(int) const
{
    return i18n::qtr("设定温度");
}

QList<LineChartBase::LegendEntry> TemperatureDifferenceLineChart::legendEntries() const
{
    QList<LegendEntry> entries{{i18n::qtr("设定温度"), AppStyle::kChartCurveTo, false},
                               {i18n::qtr("当前环境温度"), AppStyle::kChartAmbient, false}};
    // The dot is explained while it is drawn; without a CPU reading the note stands in its place.
    if (!ChartSupport::markerPoints().isEmpty())
        entries.append({i18n::qtr("冷凌板当前温度"), AppStyle::kChartMarker, true});
    return entries;
}

QString TemperatureDifferenceLineChart::tooltipText(int index, double y) const
{
    switch (index) {
    case 0:
        return ChartSupport::degreesText(i18n::qtr("设定温度"), y, true);
    case 1:
        return ChartSupport::degreesText(i18n::qtr("当前环境温度"), y, true);
    case 2:
        return ChartSupport::degreesText(i18n::qtr("冷凌板当前温度"), y, false);
    default:
        return {};
    }
}
