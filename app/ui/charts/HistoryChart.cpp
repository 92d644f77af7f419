/*
 * Plots recorded temperatures and powers over a time span that ends at the newest sample.
 * rebuild() does the main work: decimate() thins each line to the plot's width and marks missing
 * readings, segments() cuts the result at those marks, and segmentSeries() supplies a series for
 * each stretch. Changing the span, a line's visibility or the plot's width runs it again. The
 * mouse readout takes its values from the history through readoutAt(), not from the thinned
 * points.
 */
#include "app/ui/charts/HistoryChart.h"

#include "app/core/TemperatureHistory.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/LineChartBase.h"
#include "app/ui/components/AppStyle.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QLabel>
#include <QMouseEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace
{

// power puts a line on the right-hand percent axis with a dashed pen; the others use the
// temperature axis.
struct LineStyle {
    const char *title; // translation key
    QColor color;
    bool power;
};

// The enum value is the index, so the rows must stand in the order of HistoryChart::Line. A
// missing row would leave a null title.
const std::array<LineStyle, HistoryChart::LineCount> &lineStyles()
{
    static const std::array<LineStyle, HistoryChart::LineCount> styles{{
        {"CPU温度", AppStyle::kHistoryCpu, false},
        {"环境温度", AppStyle::kHistoryAmbient, false},
        {"水温", AppStyle::kHistoryWater, false},
        {"左冷凌板", AppStyle::kHistoryLeftPlate, false},
        {"右冷凌板", AppStyle::kHistoryRightPlate, false},
        {"冷凌板", AppStyle::kHistoryPlate, false},
        {"水泵功率", AppStyle::kHistoryPump, true},
        {"风扇功率", AppStyle::kHistoryFan, true},
    }};
    return styles;
}

// The result can be NaN, which the callers treat as a missing reading.
double valueOf(const HistorySample &s, HistoryChart::Line line)
{
    switch (line) {
    case HistoryChart::Cpu:
        return s.cpuTemp;
    case HistoryChart::Ambient:
        return s.envTemp;
    case HistoryChart::Water:
        return s.hotTemp;
    case HistoryChart::LeftPlate:
        return s.leftPanelTemp;
    case HistoryChart::RightPlate:
        return s.rightPanelTemp;
    case HistoryChart::Plate:
        return s.panelTemp;
    case HistoryChart::Pump:
        return s.waterPower;
    case HistoryChart::Fan:
        return s.fanPower;
    case HistoryChart::LineCount:
        break;
    }
    return 0;
}

// Limits for the number of time slices in a rebuild. A slice gives at most two points besides gap
// marks, so the upper limit also bounds the drawing work.
constexpr int kMinBuckets = 100;
constexpr int kMaxBuckets = 2000;

} // namespace

HistoryChart::HistoryChart(const TemperatureHistory &history, QWidget *parent)
    // The view takes the chart at construction: setChart() would leave the view's own first chart behind.
    : QChartView(new QChart, parent), m_history(history)
{
    setObjectName(QStringLiteral("historyChart"));
    setRenderHint(QPainter::Antialiasing, false);
    QChart *chart = this->chart();
    chart->setAnimationOptions(QChart::NoAnimation);
    // The legend is a row of toggles above the chart (HistoryLegend), so the plot takes the whole width.
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));

    m_time = new QDateTimeAxis(chart);
    m_temperature = new QValueAxis(chart);
    m_power = new QValueAxis(chart);
    m_temperature->setLabelFormat(QStringLiteral("%d"));
    m_power->setLabelFormat(QStringLiteral("%d"));
    // The percent range is fixed; rebuild() only adapts its tick count to the temperature axis.
    m_power->setRange(0, 100);
    chart->addAxis(m_time, Qt::AlignBottom);
    chart->addAxis(m_temperature, Qt::AlignLeft);
    chart->addAxis(m_power, Qt::AlignRight);

    for (int i = 0; i < LineCount; ++i) {
        const LineStyle &style = lineStyles()[static_cast<std::size_t>(i)];
        auto *series = new QLineSeries(chart);
        series->setPen(pen(Line(i)));
        m_visible[static_cast<std::size_t>(i)] = true;
        // The series must be in the chart before attachAxis() can link it to the chart's axes.
        chart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(style.power ? m_power : m_temperature);
        m_series[static_cast<std::size_t>(i)] = series;
    }
    m_cursor = new QGraphicsLineItem(chart);
    m_cursor->setZValue(30);
    m_cursor->hide();
    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("history.readout"));
    // Otherwise the label would catch the pointer and take the mouse moves from the chart.
    m_readout->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_readout->setAutoFillBackground(true);
    QPalette readoutPalette = m_readout->palette();
    readoutPalette.setColor(QPalette::Window, AppStyle::kChartTooltip);
    readoutPalette.setColor(QPalette::WindowText, Qt::white);
    m_readout->setPalette(readoutPalette);
    m_readout->setContentsMargins(8, 4, 8, 4);
    m_readout->hide();
    // The readout follows the pointer without a pressed button, which needs mouse tracking.
    setMouseTracking(true);
    // Uses the axes and m_cursor, so it can run only once they exist.
    applyColors();
    rebuild();
}

QString HistoryChart::title(Line line)
{
    return i18n::qtr(lineStyles()[static_cast<std::size_t>(line)].title);
}

QPen HistoryChart::pen(Line line)
{
    const LineStyle &style = lineStyles()[static_cast<std::size_t>(line)];
    // One-pixel cosmetic pens: the thinned day still zigzags in every pixel column, and wider pens make
    // the painter stroke each of those segments as a polygon (ten times slower).
    QPen pen(style.color, 1.0);
    pen.setCosmetic(true);
    if (style.power) {
        pen.setStyle(Qt::DashLine);
    }
    return pen;
}

void HistoryChart::setLineVisible(Line line, bool visible)
{
    m_visible[static_cast<std::size_t>(line)] = visible;
    m_series[static_cast<std::size_t>(line)]->setVisible(visible);
    // The stretches after gaps are series of their own and have to follow the main one.
    for (QLineSeries *series : m_gapSegments[static_cast<std::size_t>(line)]) {
        series->setVisible(visible);
    }
    // Hidden lines do not count towards the temperature range, so the axis may need a new scale.
    rebuild();
}

// Describes the sample nearest to time, with one row for each visible line. With samples at 1000
// and 2000 ms, a time of 1500 picks the one at 1000, because a tie goes to the earlier sample. The
// text is empty when there are no samples or the nearest is more than ten seconds away.
QString HistoryChart::readoutAt(std::int64_t time) const
{
    constexpr std::int64_t kReach = 10'000;
    const std::size_t n = m_history.size();
    if (n == 0) {
        return {};
    }
    // A time after the newest sample has no sample at or after it, so the index is held at the
    // last one.
    std::size_t at = std::min(m_history.firstAtOrAfter(time), n - 1);
    if (at > 0 && std::llabs(m_history.at(at - 1).time - time) <= std::llabs(m_history.at(at).time - time)) {
        --at;
    }
    const HistorySample &sample = m_history.at(at);
    if (std::llabs(sample.time - time) > kReach) {
        return {};
    }
    QStringList lines{QDateTime::fromMSecsSinceEpoch(sample.time).toString(QStringLiteral("HH:mm:ss"))};
    for (int i = 0; i < LineCount; ++i) {
        if (!m_visible[static_cast<std::size_t>(i)]) {
            continue;
        }
        const double v = valueOf(sample, Line(i));
        const bool power = lineStyles()[static_cast<std::size_t>(i)].power;
        lines.append(title(Line(i)) + QStringLiteral(" ") +
                     (std::isnan(v) ? QStringLiteral("—")
                                    : QString::number(v, 'f', power ? 0 : 1) +
                                          (power ? QStringLiteral("%") : QStringLiteral("℃"))));
    }
    return lines.join(QLatin1Char('\n'));
}

// isVisible() is also false while the chart itself is not shown, so the text is empty then too.
QString HistoryChart::readout() const
{
    return m_readout->isVisible() ? m_readout->text() : QString();
}

void HistoryChart::mouseMoveEvent(QMouseEvent *event)
{
    QChartView::mouseMoveEvent(event);
    // plotArea() and mapToValue() work in the chart's coordinates, so the pointer goes from view
    // to scene to chart.
    const QPointF inChart = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    const QRectF plot = chart()->plotArea();
    if (!plot.contains(inChart)) {
        hideReadout();
        return;
    }
    // All lines share the time axis, so the CPU series can stand for any of them. x is in
    // milliseconds since the epoch, the unit readoutAt() takes.
    const auto time = static_cast<std::int64_t>(chart()->mapToValue(inChart, m_series[Cpu]).x());
    const QString text = readoutAt(time);
    if (text.isEmpty()) {
        hideReadout();
        return;
    }
    m_cursor->setLine(inChart.x(), plot.top(), inChart.x(), plot.bottom());
    m_cursor->show();
    m_readout->setText(text);
    m_readout->adjustSize();
    // Beside the pointer, on the side with room.
    const QPoint pointer = event->position().toPoint();
    // In a chart 800 wide, a label 100 wide at pointer x 790 would end at 904, so it moves to 790
    // - 14 - 100 = 676.
    int x = pointer.x() + 14;
    if (x + m_readout->width() > width()) {
        x = pointer.x() - 14 - m_readout->width();
    }
    // The inner max keeps the upper bound at 0 or more when the label is taller than the chart;
    // std::clamp needs ordered bounds.
    const int y = std::clamp(pointer.y() - m_readout->height() / 2, 0, std::max(0, height() - m_readout->height()));
    m_readout->move(std::max(0, x), y);
    m_readout->show();
    m_readout->raise();
}

void HistoryChart::leaveEvent(QEvent *event)
{
    hideReadout();
    QChartView::leaveEvent(event);
}

void HistoryChart::hideReadout()
{
    m_readout->hide();
    m_cursor->hide();
}

void HistoryChart::changeEvent(QEvent *event)
{
    QChartView::changeEvent(event);
    // The brushes and pens of the chart items are set explicitly, so they have to be set again
    // when the theme changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColors();
    }
}

void HistoryChart::applyColors()
{
    const AppStyle::Colors &colors = AppStyle::colors();
    chart()->setBackgroundBrush(colors.chartBackground);
    for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(m_time), static_cast<QAbstractAxis *>(m_temperature),
                                static_cast<QAbstractAxis *>(m_power)}) {
        axis->setLabelsBrush(colors.chartLabel);
        axis->setTitleBrush(colors.chartLabel);
        QPen grid = axis->gridLinePen();
        grid.setColor(colors.chartGrid);
        axis->setGridLinePen(grid);
        QPen line = axis->linePen();
        line.setColor(colors.chartGrid);
        axis->setLinePen(line);
    }
    QPen cursor(colors.chartLabel, 1, Qt::DotLine);
    cursor.setCosmetic(true);
    m_cursor->setPen(cursor);
}

void HistoryChart::setSpan(std::int64_t ms)
{
    // The minimum of one minute also keeps from below to, without which decimate() returns
    // nothing.
    m_spanMs = std::max<std::int64_t>(ms, 60'000);
    rebuild();
}

// Walks the samples once, slice by slice, and keeps only the lowest and highest value of each
// slice in the order they occurred, so peaks survive the thinning. A slice with 40, 55, 38, 41
// gives 55, then 38. Missing readings become gap marks. The samples must be in time order.
QList<QPointF> HistoryChart::decimate(const TemperatureHistory &history, Line line, std::int64_t from,
                                      std::int64_t to, int buckets)
{
    QList<QPointF> points;
    const std::size_t first = history.firstAtOrAfter(from);
    // The end index is exclusive, so searching from to + 1 still includes a sample exactly at to,
    // such as the newest one.
    const std::size_t end = history.firstAtOrAfter(to + 1);
    if (first >= end || buckets <= 0 || to <= from) {
        return points;
    }
    points.reserve(static_cast<qsizetype>(std::min<std::size_t>(end - first, std::size_t(buckets) * 2)));
    // Adds no mark before the first point and none directly after another, so a long gap costs a
    // single entry.
    const auto gap = [&](std::size_t at) {
        if (!points.isEmpty() && !std::isnan(points.last().y())) {
            points.append(QPointF(double(history.at(at).time), kGap));
        }
    };
    const double width = double(to - from) / buckets;
    std::size_t i = first;
    while (i < end) {
        // One hour in 1000 slices makes each 3600 ms wide: a sample 10000 ms after from falls in
        // slice 2, which ends at from + 10800.
        const auto bucket = static_cast<std::int64_t>(double(history.at(i).time - from) / width);
        // Rounding up loses nothing: a whole millisecond lies below the rounded end exactly when
        // it lies below the true one.
        const std::int64_t bucketEnd =
            from + static_cast<std::int64_t>(std::ceil(double(bucket + 1) * width));
        // The lowest and highest value of the slice, and where in it the line had no value.
        std::optional<std::size_t> lowAt;
        std::optional<std::size_t> highAt;
        std::optional<std::size_t> firstGap;
        std::optional<std::size_t> lastGap;
        double low = 0;
        double high = 0;
        std::size_t j = i;
        // The first sample is taken whatever bucketEnd says, so rounding can never stop the outer
        // loop from advancing.
        for (; j < end && (j == i || history.at(j).time < bucketEnd); ++j) {
            const double v = valueOf(history.at(j), line);
            if (std::isnan(v)) {
                firstGap = firstGap.value_or(j);
                lastGap = j;
                continue;
            }
            // Strict comparisons keep the first of equal values, so a flat slice has lowAt equal
            // to highAt and gives one point.
            if (!lowAt || v < low) {
                low = v;
                lowAt = j;
            }
            if (!highAt || v > high) {
                high = v;
                highAt = j;
            }
        }
        // Points and gaps in the order they occurred.
        std::vector<std::pair<std::size_t, bool>> events; // index, is a gap
        if (lowAt) {
            events.emplace_back(std::min(*lowAt, *highAt), false);
            if (*lowAt != *highAt) {
                events.emplace_back(std::max(*lowAt, *highAt), false);
            }
        }
        // The values 50, NaN, 60 in one slice give a point, a mark and a point, so even a short
        // gap breaks the line. The second mark at the same index is dropped by gap().
        if (firstGap) {
            events.emplace_back(*firstGap, true);
            events.emplace_back(*lastGap, true);
        }
        // Pairs sort by sample index first. An index is either a point or a gap, so the flag never
        // decides between the two.
        std::sort(events.begin(), events.end());
        for (const auto &[at, isGap] : events) {
            if (isGap) {
                gap(at);
            } else {
                points.append(QPointF(double(history.at(at).time), valueOf(history.at(at), line)));
            }
        }
        // Slices without any sample are skipped and leave no mark, so the line runs straight
        // across them.
        i = j;
    }
    return points;
}

// Cuts the points at NaN and drops the marks: 1, 2, NaN, 3 gives {1, 2} and {3}. The result holds
// at least one stretch, empty if there are no values, so rebuild() also empties the main series of
// a line without readings.
QList<QList<QPointF>> HistoryChart::segments(const QList<QPointF> &points)
{
    QList<QList<QPointF>> out(1);
    for (const QPointF &p : points) {
        if (std::isnan(p.y())) {
            if (!out.last().isEmpty()) {
                out.append(QList<QPointF>());
            }
        } else {
            out.last().append(p);
        }
    }
    // A mark at the very end has opened a stretch that received no points.
    if (out.size() > 1 && out.last().isEmpty()) {
        out.removeLast();
    }
    return out;
}

// Index 0 is the line's main series; stretch k after it is held at k - 1 in the extra list. Extra
// series are created when first needed and kept for later rebuilds.
QLineSeries *HistoryChart::segmentSeries(Line line, qsizetype index)
{
    if (index == 0) {
        return m_series[static_cast<std::size_t>(line)];
    }
    QList<QLineSeries *> &extra = m_gapSegments[static_cast<std::size_t>(line)];
    while (extra.size() < index) {
        // A line cannot lift its pen: each stretch after a gap is a series of its own, with the line's pen
        // and axes and no entry of its own in the legend.
        QLineSeries *main = m_series[static_cast<std::size_t>(line)];
        auto *series = new QLineSeries(chart());
        series->setPen(main->pen());
        // A gap that appears while the line is hidden must not make part of it visible.
        series->setVisible(main->isVisible());
        chart()->addSeries(series);
        for (QAbstractAxis *axis : main->attachedAxes()) {
            series->attachAxis(axis);
        }
        for (QLegendMarker *marker : chart()->legend()->markers(series)) {
            marker->setVisible(false);
        }
        extra.append(series);
    }
    return extra[index - 1];
}

void HistoryChart::rebuild()
{
    for (int i = 0; i < LineCount; ++i) {
        // Set on each rebuild, so the names follow the current language.
        m_series[static_cast<std::size_t>(i)]->setName(
            i18n::qtr(lineStyles()[static_cast<std::size_t>(i)].title));
    }
    m_temperature->setTitleText(QStringLiteral("℃"));
    m_power->setTitleText(QStringLiteral("%"));

    // The span ends at the newest sample rather than now, so the picture stands still while
    // nothing is recorded. The clock serves only an empty history.
    const std::int64_t to =
        m_history.size() > 0 ? m_history.at(m_history.size() - 1).time : QDateTime::currentMSecsSinceEpoch();
    const std::int64_t from = to - m_spanMs;
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    m_time->setFormat(m_spanMs > 2 * 60 * 60 * 1000 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
    // Seven ticks make six steps, so a span of 24 hours is marked every four hours; six ticks
    // divide one hour into steps of 12 minutes.
    m_time->setTickCount(m_spanMs > 2 * 60 * 60 * 1000 ? 7 : 6);

    m_builtWidth = int(chart()->plotArea().width());
    // Before the layout has given the plot a width, the widget's own width stands in.
    const int buckets = std::clamp(m_builtWidth > 0 ? m_builtWidth : width(), kMinBuckets, kMaxBuckets);
    // The limits start crossed, so low > high below means that no visible temperature line had a
    // value.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (int i = 0; i < LineCount; ++i) {
        const QList<QList<QPointF>> parts = segments(decimate(m_history, Line(i), from, to, buckets));
        for (qsizetype k = 0; k < parts.size(); ++k) {
            // Powers have their own axis and must not stretch the temperature range.
            if (!lineStyles()[static_cast<std::size_t>(i)].power && m_visible[static_cast<std::size_t>(i)]) {
                for (const QPointF &p : parts[k]) {
                    low = std::min(low, p.y());
                    high = std::max(high, p.y());
                }
            }
            segmentSeries(Line(i), k)->replace(parts[k]);
        }
        // Stretches of an earlier rebuild that this one does not need.
        const QList<QLineSeries *> &extra = m_gapSegments[static_cast<std::size_t>(i)];
        // extra[k] holds stretch k + 1: with two parts, the second is in extra[0] and clearing
        // starts at extra[1]. parts is never empty, so k does not start below 0.
        for (qsizetype k = parts.size() - 1; k < extra.size(); ++k) {
            if (!extra[k]->points().isEmpty()) {
                extra[k]->clear();
            }
        }
    }
    if (low > high) {
        low = 0;
        high = 100;
    }
    // Whole tens around the data, at least 10 degrees high.
    low = std::floor(std::min(low, 0.0) / 10) * 10;
    // Zero is always in the range: 23.5 to 61.2 gives 0 to 70 with 8 ticks, and -3 to 48 gives -10
    // to 50 with 7.
    high = std::max(low + 10, std::ceil(high / 10) * 10);
    m_temperature->setRange(low, high);
    m_temperature->setTickCount(int((high - low) / 10) + 1);
    // Equal tick counts make the grid lines of both axes coincide, even where the percent steps
    // are not round numbers.
    m_power->setTickCount(m_temperature->tickCount());
}

void HistoryChart::resizeEvent(QResizeEvent *event)
{
    // The base class resizes the chart first, so that plotArea() is then read for the new size.
    QChartView::resizeEvent(event);
    // The point count follows the plot's width.
    if (std::abs(int(chart()->plotArea().width()) - m_builtWidth) > 8) {
        // Up to 8 pixels of change keep the present points, which saves a rebuild for each small
        // step of a resize.
        rebuild();
    }
}

// Joins the stretches in time order without marking the gaps between them. Extra series that the
// last rebuild did not need are empty and add nothing.
QList<QPointF> HistoryChart::drawnPoints(Line line) const
{
    QList<QPointF> all = m_series[static_cast<std::size_t>(line)]->points();
    for (const QLineSeries *series : m_gapSegments[static_cast<std::size_t>(line)]) {
        all.append(series->points());
    }
    return all;
}
