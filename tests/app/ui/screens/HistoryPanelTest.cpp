// The history panel on real widgets: zoom, the chart's thinned lines, CSV export, and following the ticks.
#include "app/ui/screens/HistoryPanel.h"

#include "app/core/EventBus.h"
#include "app/core/TemperatureHistory.h"
#include "app/ui/charts/HistoryChart.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/widgets/HistoryLegend.h"
#include "tests/app/ui/UiTestSupport.h"

#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace
{

constexpr std::int64_t kT0 = 1'800'000'000'000;

// A day of ticks: CPU rising and falling around 60 °C, one spike to 99 °C four hours before the end.
void fillDay(TemperatureHistory &history)
{
    const std::size_t ticks = TemperatureHistory::kCapacity;
    for (std::size_t i = 0; i < ticks; ++i) {
        HistorySample s;
        s.time = kT0 + std::int64_t(i) * TemperatureHistory::kTickMs;
        s.cpuTemp = 60.0f + float(i % 40) / 4.0f;
        s.envTemp = 25;
        s.hotTemp = 30;
        s.leftPanelTemp = 18;
        s.rightPanelTemp = 19;
        s.waterPower = 42;
        s.fanPower = 45;
        s.mode = 4;
        if (i == ticks - 4 * 2400) {
            s.cpuTemp = 99.0f;
        }
        history.add(s);
    }
}

class HistoryPanelTest : public UiTest
{
protected:
    template <class T> T *find(QWidget &root, const char *name)
    {
        T *widget = root.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(HistoryPanelTest, zoomShowsTheLastTenMinutesHourOrDayAndKeepsEveryPeak)
{
    TemperatureHistory history;
    fillDay(history);
    HistoryPanel panel(history);
    panel.resize(840, 520);
    panel.show();
    drain();
    const std::int64_t newest = history.at(history.size() - 1).time;

    struct Zoom {
        const char *button;
        std::int64_t span;
    };
    for (const Zoom z : {Zoom{"history.zoom10m", 600'000}, Zoom{"history.zoom24h", 86'400'000},
                         Zoom{"history.zoom1h", 3'600'000}}) {
        QTest::mouseClick(find<QPushButton>(panel, z.button), Qt::LeftButton);
        EXPECT_TRUE(find<QPushButton>(panel, z.button)->isChecked());
        HistoryChart *chart = panel.chart();
        EXPECT_EQ(chart->span(), z.span);
        EXPECT_EQ(chart->timeAxis()->max().toMSecsSinceEpoch(), newest);
        EXPECT_EQ(chart->timeAxis()->min().toMSecsSinceEpoch(), newest - z.span);
        const QList<QPointF> cpu = chart->series(HistoryChart::Cpu)->points();
        ASSERT_FALSE(cpu.isEmpty()) << z.button;
        // At most two points per plot pixel, whatever the span.
        EXPECT_LE(cpu.size(), 2 * std::max(100, int(chart->chart()->plotArea().width())) + 2) << z.button;
        EXPECT_GE(cpu.front().x(), double(newest - z.span));
        const double top =
            std::max_element(cpu.begin(), cpu.end(), [](auto a, auto b) { return a.y() < b.y(); })->y();
        // The spike lies four hours back: only the day shows it, thinned or not.
        EXPECT_EQ(top, z.span == 86'400'000 ? 99.0 : 69.75) << z.button;
        EXPECT_LE(chart->temperatureAxis()->min(), 0.0);
        EXPECT_GE(chart->temperatureAxis()->max(), top);
    }
}

TEST_F(HistoryPanelTest, thinningKeepsTheLowestAndHighestOfEverySliceInTimeOrder)
{
    TemperatureHistory history(16);
    const std::vector<float> values = {5, 9, 1, 7, /**/ 3, 3, 3, 3, /**/ 8, 2, 6, 4};
    for (std::size_t i = 0; i < values.size(); ++i) {
        HistorySample s;
        s.time = kT0 + std::int64_t(i) * 1000;
        s.cpuTemp = values[i];
        history.add(s);
    }
    const QList<QPointF> points = HistoryChart::decimate(history, HistoryChart::Cpu, kT0, kT0 + 12'000, 3);
    const QList<QPointF> expected = {{double(kT0 + 1000), 9},
                                     {double(kT0 + 2000), 1},
                                     {double(kT0 + 4000), 3},
                                     {double(kT0 + 8000), 8},
                                     {double(kT0 + 9000), 2}};
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(HistoryChart::decimate(history, HistoryChart::Cpu, kT0 + 20'000, kT0 + 30'000, 3).isEmpty());
}

TEST_F(HistoryPanelTest, ticksWithoutACpuReadingAreAGapInTheCpuLine)
{
    TemperatureHistory history(32);
    // 40, 41, no reading, no reading, 44, 45; the other lines carry on through the gap.
    const std::vector<float> cpu = {40, 41, std::nanf(""), std::nanf(""), 44, 45};
    for (std::size_t i = 0; i < cpu.size(); ++i) {
        HistorySample s;
        s.time = kT0 + std::int64_t(i) * 1000;
        s.cpuTemp = cpu[i];
        s.envTemp = 25;
        history.add(s);
    }
    // One slice per sample: each point as it is, and one gap mark where the readings stop.
    const QList<QPointF> points = HistoryChart::decimate(history, HistoryChart::Cpu, kT0, kT0 + 6'000, 6);
    ASSERT_EQ(points.size(), 5);
    EXPECT_EQ(points[1], QPointF(double(kT0 + 1000), 41));
    EXPECT_TRUE(std::isnan(points[2].y()));
    EXPECT_EQ(points[3], QPointF(double(kT0 + 4000), 44));
    // Two readings in one slice with the gap between them: the gap stays between them.
    const QList<QPointF> coarse = HistoryChart::decimate(history, HistoryChart::Cpu, kT0, kT0 + 6'000, 1);
    ASSERT_EQ(coarse.size(), 3);
    EXPECT_EQ(coarse[0].y(), 40);
    EXPECT_TRUE(std::isnan(coarse[1].y()));
    EXPECT_EQ(coarse[2].y(), 45);

    HistoryPanel panel(history);
    panel.resize(840, 520);
    panel.show();
    drain();
    HistoryChart *chart = panel.chart();
    const QList<QPointF> drawn = chart->drawnPoints(HistoryChart::Cpu);
    EXPECT_FALSE(drawn.isEmpty());
    for (const QPointF &p : drawn) {
        EXPECT_GE(p.y(), 40) << "no point at 0 °C, no NaN handed to a line";
    }
    // The line is drawn in two stretches, neither across the gap.
    const QList<QPointF> before = chart->series(HistoryChart::Cpu)->points();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_LE(before.last().x(), double(kT0 + 1000));
    ASSERT_GT(drawn.size(), before.size());
    for (qsizetype i = before.size(); i < drawn.size(); ++i) {
        EXPECT_GE(drawn[i].x(), double(kT0 + 4000));
    }
    EXPECT_LE(chart->temperatureAxis()->min(), 0.0);
    EXPECT_EQ(chart->temperatureAxis()->max(), 50.0);
    // The legend names the line once.
    int named = 0;
    for (const QToolButton *toggle : panel.findChildren<QToolButton *>()) {
        if (toggle->property("role") == QStringLiteral("legendToggle") &&
            toggle->text() == chart->series(HistoryChart::Cpu)->name())
            ++named;
    }
    EXPECT_EQ(named, 1);
}

TEST_F(HistoryPanelTest, exportWritesTheShownSpanAsCsv)
{
    TemperatureHistory history;
    fillDay(history);
    HistoryPanel panel(history);
    panel.zoom(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.csv"));
    ASSERT_TRUE(panel.exportCsv(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Header, 10 minutes of 1.5 s ticks plus the one at the start edge, and the final newline.
    ASSERT_EQ(lines.size(), 1 + 401 + 1);
    EXPECT_TRUE(lines[0].startsWith("time,cpu_temp,"));
    EXPECT_TRUE(lines[1].endsWith(",25,30,18,19,0,42,45,0.000,4"));
    EXPECT_EQ(find<QLabel>(panel, "history.status")->text(), QDir::toNativeSeparators(path));

    EXPECT_FALSE(panel.exportCsv(dir.filePath(QStringLiteral("missing/dir/day.csv"))));
    EXPECT_FALSE(find<QLabel>(panel, "history.status")->text().isEmpty());
}

TEST_F(HistoryPanelTest, followsTheTicksAndSaysWhenThereIsNothingYet)
{
    TemperatureHistory history;
    HistoryPanel panel(history);
    panel.show();
    drain();
    EXPECT_EQ(find<QLabel>(panel, "history.status")->text(), QStringLiteral("暂无数据"));
    EXPECT_FALSE(find<QPushButton>(panel, "history.export")->isEnabled());
    EXPECT_TRUE(panel.chart()->series(HistoryChart::Cpu)->points().isEmpty());

    HistorySample s;
    s.time = kT0;
    s.cpuTemp = 50;
    history.add(s);
    eventBus().fire(TemperChangeEvent{});
    EXPECT_EQ(panel.chart()->series(HistoryChart::Cpu)->points().size(), 1);
    EXPECT_TRUE(find<QPushButton>(panel, "history.export")->isEnabled());
    EXPECT_TRUE(find<QLabel>(panel, "history.status")->text().isEmpty());
}

// Eight lines in eight hues; the legend's toggles above the plot show and hide them, with swatches drawn in
// the lines' own pens; the pointer over the plot reads every shown line at that moment.
TEST_F(HistoryPanelTest, legendTogglesLinesAndThePointerReadsTheValues)
{
    TemperatureHistory history;
    fillDay(history);
    HistoryPanel panel(history);
    panel.resize(840, 520);
    panel.show();
    drain();
    HistoryChart *chart = panel.chart();

    QList<QRgb> hues;
    for (int i = 0; i < HistoryChart::LineCount; ++i) {
        const QPen pen = chart->series(HistoryChart::Line(i))->pen();
        EXPECT_FALSE(hues.contains(pen.color().rgb())) << "line " << i;
        hues.append(pen.color().rgb());
        const bool power = i == HistoryChart::Pump || i == HistoryChart::Fan;
        EXPECT_EQ(pen.style(), power ? Qt::DashLine : Qt::SolidLine) << "line " << i;
    }
    // Any two hues differ clearly (the old three blues were within a few degrees of each other).
    for (int a = 0; a < hues.size(); ++a) {
        for (int b = a + 1; b < hues.size(); ++b) {
            const QColor x = QColor::fromRgb(hues[a]);
            const QColor y = QColor::fromRgb(hues[b]);
            const int dh = std::abs(x.hslHue() - y.hslHue());
            const int hueGap = std::min(dh, 360 - dh);
            const int lightGap = std::abs(x.lightness() - y.lightness());
            EXPECT_TRUE(hueGap >= 20 || lightGap >= 40) << a << " and " << b;
        }
    }

    // The swatch of a dashed line is dashed: a row of its picture has gaps.
    const QImage swatch = panel.legend()->toggle(HistoryChart::Pump)->icon().pixmap(QSize(26, 10)).toImage();
    int runs = 0;
    bool inInk = false;
    for (int x = 0; x < swatch.width(); ++x) {
        const bool ink = qAlpha(swatch.pixel(x, swatch.height() / 2)) > 128;
        runs += ink && !inInk;
        inInk = ink;
    }
    EXPECT_GE(runs, 3) << "dashes";

    // The legend is not beside the plot: the plot takes most of the width.
    EXPECT_GT(chart->chart()->plotArea().width(), 0.8 * chart->width());

    QToolButton *water = panel.legend()->toggle(HistoryChart::Water);
    ASSERT_TRUE(water->isChecked());
    QTest::mouseClick(water, Qt::LeftButton);
    EXPECT_FALSE(water->isChecked());
    EXPECT_FALSE(chart->series(HistoryChart::Water)->isVisible());
    EXPECT_FALSE(chart->lineVisible(HistoryChart::Water));
    water->setFocus();
    QTest::keyClick(water, Qt::Key_Space);
    EXPECT_TRUE(chart->series(HistoryChart::Water)->isVisible());

    const std::int64_t newest = history.at(history.size() - 1).time;
    const HistorySample &last = history.at(history.size() - 1);
    const QString text = chart->readoutAt(newest - 200);
    EXPECT_TRUE(text.contains(QStringLiteral("CPU温度 %1℃").arg(double(last.cpuTemp), 0, 'f', 1))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("水泵功率 42%"))) << text.toStdString();
    QTest::mouseClick(panel.legend()->toggle(HistoryChart::Pump), Qt::LeftButton);
    EXPECT_FALSE(chart->readoutAt(newest).contains(QStringLiteral("水泵功率")));
    EXPECT_TRUE(chart->readoutAt(newest + 60'000).isEmpty()) << "nothing where there is no sample";

    // The pointer over the plot shows the readout; leaving hides it.
    const QRectF plot = chart->chart()->plotArea();
    const QPoint inside = chart->mapFromScene(chart->chart()->mapToScene(plot.center())) ;
    QTest::mouseMove(chart->viewport(), inside);
    drain();
    EXPECT_TRUE(chart->readout().contains(QStringLiteral("CPU温度"))) << chart->readout().toStdString();
}

TEST_F(HistoryPanelTest, labelsFollowTheLanguage)
{
    setLanguage("en");
    TemperatureHistory history;
    HistoryPanel panel(history);
    EXPECT_EQ(find<QLabel>(panel, "history.title")->text(), QStringLiteral("History"));
    EXPECT_EQ(find<QPushButton>(panel, "history.zoom24h")->text(), QStringLiteral("24 h"));
    EXPECT_EQ(panel.chart()->series(HistoryChart::Cpu)->name(), QStringLiteral("CPU temperature"));
    EXPECT_EQ(panel.chart()->series(HistoryChart::Ambient)->name(), QStringLiteral("Ambient temperature"));
}

} // namespace
