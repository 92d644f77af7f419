// What each scheme chart holds after building: its lines in tooltip order with their points, and the
// labels placed on its three axes.
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/ui/charts/PowerLineChart.h"
#include "app/ui/charts/TemperatureDifferenceLineChart.h"
#include "app/ui/charts/TemperatureLineChart.h"
#include "app/ui/charts/WaterFanPowerLineChart.h"
#include "app/ui/components/AppStyle.h"
#include "tests/fakes/FreshProcess.h"

#include <QCategoryAxis>
#include <QCoreApplication>
#include <QXYSeries>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Points = std::vector<std::pair<double, double>>;
using Labels = std::map<int, std::string>;

// The x positions the charts are built over, ten in all. Values pair with them by index, so the
// first value of a list lies at 10 and a tenth at 100.
const std::vector<int> kSteps{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

Points pointsOf(const QXYSeries *series)
{
    Points out;
    for (const QPointF &p : series->points())
        out.emplace_back(p.x(), p.y());
    return out;
}

// Keyed by axis value, so the order in which the chart lists its labels doesn't matter, and of two
// labels at one value the later would replace the earlier.
Labels labelsOf(const LineChartBase &chart, LineChartBase::Side side)
{
    Labels out;
    for (const auto &[v, text] : chart.labels(side))
        out[v] = text.toStdString();
    return out;
}

// Pairs values with kSteps and stops at the shorter of the two, so a short list gives a short line
// with no padding. An empty map leaves the values as they are. With 30.0 - v, the list 5, 6, ...
// 14 becomes (10, 25), (20, 24), ... (100, 16).
Points along(const std::vector<int> &values, const std::function<double(int)> &map = {})
{
    Points out;
    for (std::size_t i = 0; i < values.size() && i < kSteps.size(); ++i)
        out.emplace_back(kSteps[i], map ? map(values[i]) : values[i]);
    return out;
}

// The unit stands on the last number alone. The axis itself runs on to 105, so 100 is not its end.
const Labels kBottom{{0, "0"},   {10, "10"}, {20, "20"}, {30, "30"}, {40, "40"},   {50, "50"},
                     {60, "60"}, {70, "70"}, {80, "80"}, {90, "90"}, {100, "100℃"}};
// The title sits at 44, between the last number, 40, and the axis maximum of 45.
// HoldsItsLinesAndLabels takes this highest key as the sign of a temperature axis.
const Labels kTemperatureLeft{{0, "0"}, {10, "10"}, {20, "20"}, {30, "30"}, {40, "40"}, {44, "冷凌板\n温度"}};
// The leading line breaks belong to the expected text, as labels() is compared character by
// character.
const Labels kPowerRight{{0, "\n\n电脑温度"}};

// One chart with the status record it is built from. The temperatures are plain numbers, so a
// cpuTemp of 0 is a reading of zero and puts the marker at (0, 0); a missing reading has a test of
// its own below.
struct ChartCase {
    std::string name;
    int envTemp = 0;
    double cpuTemp = 0;
    int panelTemp = 0;
    // A factory rather than a finished chart: the cases are listed before a test body runs, while
    // the chart has to be built after the body has filled the record.
    std::function<std::unique_ptr<LineChartBase>()> make;
    // In the order of dataSeries(), the same index that tooltipFor() and drawnCurve() take. The
    // marker is a line of two equal points.
    std::vector<Points> series;
    Labels left;
    Labels right;
};

// googletest finds this by argument-dependent lookup, so it has to stay in ChartCase's namespace.
// A failing case is then reported by name instead of as raw bytes.
void PrintTo(const ChartCase &c, std::ostream *out)
{
    *out << c.name;
}

// Ten differences, 5 to 14, one for each entry of kSteps.
std::vector<int> fiveToFourteen()
{
    std::vector<int> v;
    for (int i = 5; i <= 14; ++i)
        v.push_back(i);
    return v;
}

// The difference cases pin how the ambient value is chosen: 0 in the record gives 30, 26 is used
// as it is, and 55 is capped at 40. The curve is ambient minus difference, so at 40 it runs from
// 35 at x = 10 down to 26 at x = 100, and the ambient label on the right moves to the same value.
// An empty list still gives one series, without points.
std::vector<ChartCase> chartCases()
{
    // The factories run after this function has returned, so they capture these lists by value; a
    // capture by reference would dangle.
    const std::vector<int> diff = fiveToFourteen();
    const std::vector<int> temper{30, 30, 27, 26, 25, 24, 23, 22, 21, 20};
    const std::vector<int> power{0, 0, 15, 25, 35, 50, 55, 60, 65, 70};
    const std::vector<int> pump{0, 35, 42, 42, 42, 42, 42, 42, 42, 42};
    const std::vector<int> fan{0, 35, 41, 43, 45, 47, 49, 51, 53, 59};
    return {
        {"DifferenceNoUnitAmbient30",
         0,
         0,
         0,
         [=] { return std::make_unique<TemperatureDifferenceLineChart>(diff, kSteps); },
         {along(diff, [](int v) { return 30.0 - v; }), {{1, 30}, {103, 30}}, {{0, 0}, {0, 0}}},
         kTemperatureLeft,
         {{0, "电脑温度"}, {15, "设定温度"}, {30, "环境温度\n30.0℃"}}},
        {"DifferenceHotAmbientCappedAt40",
         55,
         61.5,
         18,
         [=] { return std::make_unique<TemperatureDifferenceLineChart>(diff, kSteps); },
         {along(diff, [](int v) { return 40.0 - v; }), {{1, 40}, {103, 40}}, {{61.5, 18}, {61.5, 18}}},
         kTemperatureLeft,
         {{0, "电脑温度"}, {15, "设定温度"}, {40, "环境温度\n40.0℃"}}},
        {"DifferenceAmbientFromUnit",
         26,
         0,
         0,
         [=] {
             // Three differences against ten steps: the curve is 26 - 5 = 21, then 20 and 19, and
             // ends at x = 30, while the ambient line still spans 1 to 103.
             return std::make_unique<TemperatureDifferenceLineChart>(std::vector<int>{5, 6, 7}, kSteps);
         },
         {{{10, 21}, {20, 20}, {30, 19}}, {{1, 26}, {103, 26}}, {{0, 0}, {0, 0}}},
         kTemperatureLeft,
         {{0, "电脑温度"}, {15, "设定温度"}, {26, "环境温度\n26.0℃"}}},
        {"TemperatureShortListAndMarker",
         30,
         47.5,
         23,
         [] {
             // The curve ends with its list, at x = 30. The marker doesn't depend on the curve's
             // length and stands at 47.5, beyond its end.
             return std::make_unique<TemperatureLineChart>(std::vector<int>{30, 28, 26}, kSteps);
         },
         {{{10, 30}, {20, 28}, {30, 26}}, {{47.5, 23}, {47.5, 23}}},
         kTemperatureLeft,
         {{0, "电脑温度"}, {15, "设定温度"}}},
        {"TemperatureFullCurveNoUnit",
         0,
         0,
         0,
         [=] { return std::make_unique<TemperatureLineChart>(temper, kSteps); },
         {along(temper), {{0, 0}, {0, 0}}},
         kTemperatureLeft,
         {{0, "电脑温度"}, {15, "设定温度"}}},
        {"Power",
         30,
         50,
         20,
         [=] { return std::make_unique<PowerLineChart>(power, kSteps); },
         {along(power)},
         {{0, "0"}, {50, "50"}, {100, "100"}, {105, "制冷功率"}},
         kPowerRight},
        {"PumpThenFan",
         30,
         50,
         20,
         [=] { return std::make_unique<WaterFanPowerLineChart>(pump, fan, kSteps); },
         {along(pump), along(fan)},
         {{0, "0"}, {50, "50"}, {100, "100"}, {105, "功率"}},
         kPowerRight},
        {"EmptyList",
         0,
         0,
         0,
         [] { return std::make_unique<PowerLineChart>(std::vector<int>{}, kSteps); },
         {{}},
         {{0, "0"}, {50, "50"}, {100, "100"}, {105, "制冷功率"}},
         kPowerRight},
    };
}

// The process is a member, so it is in place before the body writes to the record and goes away
// after the chart, which is local to the body.
class SchemeChartsTest : public ::testing::TestWithParam<ChartCase>
{
protected:
    FreshProcess m_process;
};

TEST_P(SchemeChartsTest, HoldsItsLinesAndLabels)
{
    const ChartCase &c = GetParam();
    // The record has to be filled before make() runs: the difference chart takes its ambient value
    // when it is built and keeps it.
    Fan &fan = Global::instance().fan;
    fan.envTemp = c.envTemp;
    fan.cpuTemp = c.cpuTemp;
    fan.panelTemp = c.panelTemp;

    auto chart = c.make();
    // Fatal on a mismatch, because the loop below indexes the chart's series by the expected
    // count.
    ASSERT_EQ(chart->dataSeries().size(), static_cast<qsizetype>(c.series.size()));
    for (std::size_t i = 0; i < c.series.size(); ++i)
        EXPECT_EQ(pointsOf(chart->dataSeries()[static_cast<qsizetype>(i)]), c.series[i]) << "series " << i;

    EXPECT_EQ(labelsOf(*chart, LineChartBase::Side::Bottom), kBottom);
    EXPECT_EQ(labelsOf(*chart, LineChartBase::Side::Left), c.left);
    EXPECT_EQ(labelsOf(*chart, LineChartBase::Side::Right), c.right);
    // The numbers and the right-hand texts are the axes' own labels, at their values.
    for (auto side : {LineChartBase::Side::Bottom, LineChartBase::Side::Left, LineChartBase::Side::Right}) {
        // Goes from the axis to labels(): each category on the axis must be found there at its own
        // value. A text that labels() holds but the axis does not is not looked for here; the map
        // comparisons above cover those.
        QCategoryAxis *axis = chart->axis(side);
        for (const QString &name : axis->categoriesLabels()) {
            QString text = name;
            // The axis writes line breaks as <br>, labels() as newline characters.
            text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
            EXPECT_EQ(chart->labels(side).at(static_cast<int>(axis->endValue(name))), text);
        }
    }

    auto *bottom = chart->axis(LineChartBase::Side::Bottom);
    auto *left = chart->axis(LineChartBase::Side::Left);
    EXPECT_EQ(bottom->min(), 0);
    EXPECT_EQ(bottom->max(), 105);
    EXPECT_EQ(left->min(), 0);
    // The highest left label tells the two scales apart: the power charts have their title at 105,
    // the axis maximum, while the temperature charts have theirs at 44 on an axis that ends at 45.
    // A case therefore needs at least one left label.
    EXPECT_EQ(left->max(), c.left.rbegin()->first == 105 ? 105 : 45);
}

// The case name becomes part of the test name, so it must be unique and made of ASCII letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Charts, SchemeChartsTest, ::testing::ValuesIn(chartCases()),
                         [](const auto &info) { return info.param.name; });

// The temperature charts follow the status record while shown; the ambient value stays as it was made.
TEST(SchemeChartsFollowTest, TemperatureChartsFollowTheStatusWhileShownAndKeepTheirAmbient)
{
    const FreshProcess process;
    // Set before the charts are built, as this is the ambient value the difference chart must
    // keep. The 12 written further down must not reach it.
    Global::instance().fan.envTemp = 33;
    TemperatureDifferenceLineChart difference(fiveToFourteen(), kSteps);
    TemperatureLineChart temperature({30, 28}, kSteps);
    PowerLineChart power({10, 20}, kSteps);

    Fan &fan = Global::instance().fan;
    fan.cpuTemp = 71.0;
    fan.panelTemp = 19;
    fan.envTemp = 12;
    eventBus().fire(TemperChangeEvent{});
    // Not shown yet: nothing rebuilt.
    EXPECT_EQ(pointsOf(temperature.dataSeries()[1]), (Points{{0, 0}, {0, 0}}));

    difference.show();
    temperature.show();
    power.show();
    eventBus().fire(LangChangeEvent{});
    // Also shows that show() by itself rebuilds nothing: the values written while hidden wait for
    // the next TemperChangeEvent.
    EXPECT_EQ(pointsOf(temperature.dataSeries()[1]), (Points{{0, 0}, {0, 0}})) << "other events are ignored";

    eventBus().fire(TemperChangeEvent{});
    EXPECT_EQ(pointsOf(temperature.dataSeries()[1]), (Points{{71, 19}, {71, 19}}));
    EXPECT_EQ(pointsOf(difference.dataSeries()[2]), (Points{{71, 19}, {71, 19}}));
    EXPECT_EQ(difference.ambient(), 33);
    EXPECT_EQ(pointsOf(difference.dataSeries()[1]), (Points{{1, 33}, {103, 33}}));
    // 33 - 5 = 28. Had the curve moved to the new ambient value, it would start at 12 - 5 = 7.
    EXPECT_EQ(pointsOf(difference.dataSeries()[0]).front(), (std::pair<double, double>{10, 28}));
    EXPECT_EQ(pointsOf(power.dataSeries()[0]), (Points{{10, 10}, {20, 20}}));
}

// Without a CPU reading the marker has no place on the x axis: it is not drawn, and the note the status menu
// shows stands in the plot's corner instead.
TEST(SchemeChartsFollowTest, WithoutACpuReadingTheMarkerGivesWayToTheNote)
{
    const FreshProcess process;
    Fan &fan = Global::instance().fan;
    // An empty optional is not the same as 0, which would draw a marker at (0, 0).
    fan.cpuTemp.reset();
    fan.fullCooling = true;
    fan.panelTemp = 19;
    TemperatureDifferenceLineChart difference(fiveToFourteen(), kSteps);
    TemperatureLineChart temperature({30, 28}, kSteps);
    // The marker's series stays in the list and loses its points, so the series indices are the
    // same with and without a reading.
    EXPECT_TRUE(pointsOf(temperature.dataSeries()[1]).empty());
    EXPECT_TRUE(pointsOf(difference.dataSeries()[2]).empty());
    EXPECT_EQ(temperature.markerNote().toStdString(), "无CPU温度读数,全力制冷");
    EXPECT_EQ(temperature.legendTitles(), (QStringList{"设定温度"})) << "no dot to explain";
    EXPECT_EQ(difference.markerNote().toStdString(), "无CPU温度读数,全力制冷");

    // A hidden chart ignores the event, so it has to be shown before the reading comes back. With
    // the reading the marker and its legend entry return and the note goes.
    temperature.show();
    fan.cpuTemp = 52.0;
    fan.fullCooling = false;
    eventBus().fire(TemperChangeEvent{});
    EXPECT_EQ(pointsOf(temperature.dataSeries()[1]), (Points{{52, 19}, {52, 19}}));
    EXPECT_TRUE(temperature.markerNote().isEmpty());
    EXPECT_EQ(temperature.legendTitles(), (QStringList{"设定温度", "冷凌板当前温度"}));
}

// The marker's texts have no space before the number, the other temperature lines do, and the fan
// line shows its number without a name. All have one decimal.
TEST(SchemeChartsTooltipTest, TextsByChartAndSeries)
{
    const FreshProcess process;
    Global::instance().fan.panelTemp = 23;
    TemperatureDifferenceLineChart difference({5}, kSteps);
    TemperatureLineChart temperature({30}, kSteps);
    WaterFanPowerLineChart waterFan({40}, {50}, kSteps);

    struct Case {
        LineChartBase *chart;
        int series;
        QPointF point;
        QString text;
        QColor color;
    };
    const Case cases[] = {
        {&temperature, 1, {0, 23}, QStringLiteral("冷凌板当前温度23.0℃"), AppStyle::kChartMarker},
        {&temperature, 0, {10, 30}, QStringLiteral("设定温度 30.0℃"), AppStyle::kChartCurveTo},
        {&difference, 0, {10, 25}, QStringLiteral("设定温度 25.0℃"), AppStyle::kChartCurveTo},
        {&difference, 1, {1, 30}, QStringLiteral("当前环境温度 30.0℃"), AppStyle::kChartAmbient},
        {&difference, 2, {0, 23}, QStringLiteral("冷凌板当前温度23.0℃"), AppStyle::kChartMarker},
        {&waterFan, 1, {10, 50}, QStringLiteral("50.0"), AppStyle::kChartFanTo},
    };
    for (const Case &c : cases) {
        const LineChartBase::Tooltip tip = c.chart->tooltipFor(c.series, c.point);
        EXPECT_EQ(tip.text, c.text);
        EXPECT_EQ(tip.color, c.color) << c.text.toStdString();
    }
}

// What the chart draws between the entered points stays within them: a drop from 90 to 45 does not dip
// below 45 on its way, on any chart.
TEST(SchemeChartsCurveTest, DrawnCurveNeverGoesBeyondTheEnteredPoints)
{
    const FreshProcess process;
    // Ends its fall at x = 40 and is flat from there, so between 40 and 50 both neighbours are 45
    // and an overshoot has no room to hide.
    const std::vector<int> drop{90, 90, 90, 45, 45, 45, 45, 45, 45, 45};
    PowerLineChart power(drop, kSteps);
    WaterFanPowerLineChart waterFan(drop, {0, 35, 41, 42, 42, 42, 42, 42, 42, 100}, kSteps);
    // These are differences, so the curve is their mirror image: with the default ambient of 30 it
    // runs 30, 30, 29, 27, 26, 25 and then stays flat.
    TemperatureDifferenceLineChart difference({0, 0, 1, 3, 4, 5, 5, 5, 5, 5}, kSteps);
    struct Case {
        LineChartBase *chart;
        int curve;
    };
    for (const Case &c : {Case{&power, 0}, Case{&waterFan, 0}, Case{&waterFan, 1}, Case{&difference, 0}}) {
        const QList<QPointF> knots = c.chart->dataSeries()[c.curve]->points();
        const QList<QPointF> drawn = c.chart->drawnCurve(c.curve);
        // Neighbouring segments share their entered point, hence one sample more than segments
        // times samples: nine segments for ten points.
        ASSERT_EQ(drawn.size(), (knots.size() - 1) * LineChartBase::kSamplesPerSegment + 1);
        for (const QPointF &p : drawn) {
            // The two entered points around p.
            const auto after = std::find_if(knots.begin(), knots.end(), [&](const QPointF &k) { return k.x() >= p.x(); });
            // Guards the dereference below, which would be invalid if a sample lay to the right of
            // the last entered point.
            ASSERT_NE(after, knots.end());
            const QPointF b = *after;
            // A sample on an entered point is checked against the segment to its left. The very
            // first has none, so a equals b and the sample must match that point. At x = 35 the
            // neighbours are (30, 90) and (40, 45), so y must lie between 45 and 90.
            const QPointF a = after == knots.begin() ? b : *(after - 1);
            EXPECT_GE(p.y(), std::min(a.y(), b.y()) - 1e-9) << c.chart->objectName().toStdString() << " x " << p.x();
            EXPECT_LE(p.y(), std::max(a.y(), b.y()) + 1e-9) << c.chart->objectName().toStdString() << " x " << p.x();
        }
    }
}

// The present-state dot stands at (CPU temperature, plate temperature) after every tick, whole, and at the
// plot's edge when the reading lies beyond the axes.
TEST(SchemeChartsMarkerTest, MarkerFollowsEveryTickAndIsDrawnWhole)
{
    const FreshProcess process;
    Fan &fan = Global::instance().fan;
    fan.cpuTemp = 66.0;
    fan.panelTemp = 20;
    TemperatureLineChart chart({30, 28, 26, 25, 24, 23, 22, 21, 20, 20}, kSteps);
    chart.resize(840, 300);
    chart.show();
    // Lets the layout settle; the positions below depend on the plot's final size.
    QCoreApplication::processEvents();
    // Goes from axis values to chart coordinates, to the scene, to the widget, which is the system
    // markerRect() uses. The marker's own series is passed because the mapping follows the axes
    // that series is attached to.
    const auto expected = [&](double x, double y) {
        const QPointF inChart = chart.qchart()->mapToPosition(QPointF(x, y), chart.dataSeries()[1]);
        return chart.mapFromScene(chart.qchart()->mapToScene(inChart));
    };
    const auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1; };
    EXPECT_TRUE(near(chart.markerRect().center(), expected(66, 20)));

    // A reading and the axis position where its dot belongs. The two differ just where the reading
    // is off the axes, which span 0 to 105 and 0 to 45: a plate at 60 is drawn at 45, a CPU at 110
    // at 105, a plate at -3 at 0.
    struct Tick {
        double cpu;
        int plate;
        double atX;
        double atY;
    };
    for (const Tick &t : {Tick{36.7, 22, 36.7, 22}, Tick{52.0, 44, 52, 44}, Tick{47.0, 60, 47, 45},
                          Tick{110.0, 23, 105, 23}, Tick{40.0, -3, 40, 0}}) {
        fan.cpuTemp = t.cpu;
        fan.panelTemp = t.plate;
        eventBus().fire(TemperChangeEvent{});
        const QRectF dot = chart.markerRect();
        EXPECT_TRUE(near(dot.center(), expected(t.atX, t.atY)))
            << t.cpu << "/" << t.plate << ": " << dot.center().x() << "," << dot.center().y();
        EXPECT_NEAR(dot.width(), LineChartBase::kMarkerWidth, 1.5);
        EXPECT_NEAR(dot.height(), LineChartBase::kMarkerWidth, 1.5);
        // The centre may lie on the plot's edge, so the margin around the plot has to hold the
        // other half of the dot.
        EXPECT_TRUE(QRectF(chart.rect()).contains(dot)) << t.cpu << "/" << t.plate;
    }
    fan.cpuTemp.reset();
    eventBus().fire(TemperChangeEvent{});
    EXPECT_TRUE(chart.markerRect().isEmpty());
}

// The legend names every line and the marker; the x axis title stands under the axis.
TEST(SchemeChartsLegendTest, LegendAndXAxisTitle)
{
    const FreshProcess process;
    TemperatureDifferenceLineChart difference({5}, kSteps);
    TemperatureLineChart temperature({30}, kSteps);
    PowerLineChart power({10}, kSteps);
    WaterFanPowerLineChart waterFan({40}, {50}, kSteps);
    EXPECT_EQ(difference.legendTitles(), (QStringList{"设定温度", "当前环境温度", "冷凌板当前温度"}));
    EXPECT_EQ(temperature.legendTitles(), (QStringList{"设定温度", "冷凌板当前温度"}));
    EXPECT_EQ(power.legendTitles(), (QStringList{"制冷功率"}));
    EXPECT_EQ(waterFan.legendTitles(), (QStringList{"水泵功率", "风扇功率"}));
    for (LineChartBase *chart : std::initializer_list<LineChartBase *>{&difference, &temperature, &power, &waterFan}) {
        EXPECT_EQ(chart->xAxisTitle(), QStringLiteral("电脑温度"));
        // labels() holds this text for the right side at 0 in the cases above; here the right axis
        // must not have it among its own categories, since the title stands under the x axis.
        EXPECT_FALSE(chart->axis(LineChartBase::Side::Right)->categoriesLabels().contains(QStringLiteral("电脑温度")));
    }
}

// The aspect is 2.8 to 1: 560 / 2.8 = 200 and 840 / 2.8 = 300, just at the limit. 1200 would give
// about 429 and is held at 300.
TEST(SchemeChartsSizeTest, FullWidthAtAspectAtMost300High)
{
    PowerLineChart chart({1}, kSteps);
    EXPECT_EQ(chart.heightForWidth(560), 200);
    EXPECT_EQ(chart.heightForWidth(840), 300);
    EXPECT_EQ(chart.heightForWidth(1200), 300);
}

} // namespace
