#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>

#include <array>
#include <cstdint>
#include <limits>

class QDateTimeAxis;
class QGraphicsLineItem;
class QLabel;
class QLineSeries;
class QValueAxis;
class TemperatureHistory;

// The temperature history as lines over wall time: CPU, ambient, water and plate temperatures on the left
// axis (°C), pump and fan power on the right (%). Whatever the span, each line gets at most two points per
// horizontal pixel (the lowest and highest sample of that pixel's time slice), so 24 hours draw as fast as
// ten minutes and no peak is lost. Lines are made once; rebuild() only refills their points.
class HistoryChart : public QChartView
{
    Q_OBJECT
public:
    // Series order; the legend shows them in this order.
    enum Line { Cpu, Ambient, Water, LeftPlate, RightPlate, Plate, Pump, Fan, LineCount };
    static constexpr std::int64_t kDefaultSpanMs = 60LL * 60 * 1000;

    explicit HistoryChart(const TemperatureHistory &history, QWidget *parent = nullptr);

    // The time span shown, ending at the newest sample.
    void setSpan(std::int64_t ms);
    std::int64_t span() const { return m_spanMs; }

    // Refills the lines from the history and the labels from the language.
    void rebuild();

    QLineSeries *series(Line line) const { return m_series[line]; }
    // The line's name (translated), its pen, and whether it is drawn (the legend toggles it).
    static QString title(Line line);
    static QPen pen(Line line);
    void setLineVisible(Line line, bool visible);
    bool lineVisible(Line line) const { return m_visible[static_cast<std::size_t>(line)]; }

    // What the readout says for the sample nearest to `time` (ms since the epoch): its time, then each
    // drawn line's value with its unit; empty without samples near it (within 10 s).
    QString readoutAt(std::int64_t time) const;
    // The readout under the pointer; empty while hidden.
    QString readout() const;
    QDateTimeAxis *timeAxis() const { return m_time; }
    QValueAxis *temperatureAxis() const { return m_temperature; }

    // (time, value) points of one line for the samples [first, end) in `buckets` time slices of `from` to
    // `to`: the lowest and the highest value of each slice, in the order they occurred. Where the line had
    // no value (a tick without a CPU reading) a point with the value kGap (NaN) stands for the gap.
    static QList<QPointF> decimate(const TemperatureHistory &history, Line line, std::int64_t from,
                                   std::int64_t to, int buckets);
    static constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
    // The stretches of `points` between gaps, each drawn as a line of its own.
    static QList<QList<QPointF>> segments(const QList<QPointF> &points);
    // Every point the chart draws for a line, all its stretches together.
    QList<QPointF> drawnPoints(Line line) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Stretch `index` of a line: the line's own series for the first, made on demand for the others.
    QLineSeries *segmentSeries(Line line, qsizetype index);
    void hideReadout();
    void applyColors();

    const TemperatureHistory &m_history;
    std::int64_t m_spanMs = kDefaultSpanMs;
    std::array<QLineSeries *, LineCount> m_series{};
    std::array<QList<QLineSeries *>, LineCount> m_gapSegments;
    QDateTimeAxis *m_time = nullptr;
    QValueAxis *m_temperature = nullptr;
    QValueAxis *m_power = nullptr;
    int m_builtWidth = 0;
    std::array<bool, LineCount> m_visible{};
    QLabel *m_readout = nullptr;
    QGraphicsLineItem *m_cursor = nullptr;
};
