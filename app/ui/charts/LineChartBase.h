#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QCategoryAxis;
class QChart;
class QLabel;
class QGraphicsTextItem;
class QLineSeries;
class QXYSeries;

// What the four scheme charts share: a Qt Charts view at full width and aspect 2.8 (at most 300 high), a
// grid without border, the three label axes, curved scheme lines with dots and a filled area, and the
// hover tooltip. Series are made once; a rebuild only refills their points, so rebuilding every tick costs
// little and animates smoothly.
//
// dataSeries() lists the lines in the order the tooltips use (curve, then the chart's extra lines); the
// filled areas are extra series drawn beneath and are not part of that list.
class LineChartBase : public QChartView
{
    Q_OBJECT
public:
    static constexpr double kAspectRatio = 2.8;
    static constexpr int kMaxHeight = 300;
    static constexpr int kAnimationMs = 150;
    static constexpr double kXMax = 105;
    static constexpr qreal kCurveWidth = 3;
    static constexpr qreal kMarkerWidth = 10;
    static constexpr int kLeftTitleRoom = 36;

    enum class Side { Bottom, Left, Right };

    ~LineChartBase() override;

    // Recomputes every series and label from the chart's inputs and the status record.
    void rebuild();

    const QList<QXYSeries *> &dataSeries() const { return m_dataSeries; }
    QCategoryAxis *axis(Side side) const;
    // Every label placed on a side by its value, as the label rule gave it (line breaks as "\n"); the
    // numbers sit on the axis, the left titles beside it.
    std::map<int, QString> labels(Side side) const;
    QChart *qchart() const { return m_chart; }
    // The note shown in the plot's top right corner in place of the present-state marker (no CPU
    // reading); empty when hidden.
    QString markerNote() const;
    // Where the value x stands across the view, in the view's own coordinates (fields that belong to the
    // steps line up under them); follows the plot area, which QChart::plotAreaChanged reports.
    int viewX(double x) const;

    // Text and colour of the tooltip for a point of data series `index`; empty text: the plain default.
    struct Tooltip {
        QString text;
        QColor color;
    };
    Tooltip tooltipFor(int index, const QPointF &point) const;

    // The x positions the screens give: the CPU-temperature steps 10, 20, ... 100.
    static std::vector<int> stepPositions();

    // Points (x position i, value i) for every entry of values that has an x position.
    static QList<QPointF> curvePoints(const std::vector<int> &values, const std::vector<int> &xPositions,
                                      const std::function<double(int)> &map = {});
    // The curve through `points` as the chart draws it, sampled densely (the same cubic Bezier spline as
    // the curved series), so the filled area follows the line exactly.
    static QList<QPointF> sampledSpline(const QList<QPointF> &points, int samplesPerSegment = 12);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    LineChartBase(double yMax, QWidget *parent);

    // Axis label of tick value v (already truncated to a whole number); "" shows nothing.
    virtual QString label(Side side, int v) const;
    virtual QString tooltipText(int index, double y) const;
    // Fills every series from the inputs; called by rebuild().
    virtual void fillSeries() = 0;

    // A curved line of width 3 with dots and rounded ends in the given gradient.
    QXYSeries *addCurve(const QColor &from, const QColor &to);
    // A straight line (ambient line, present-state marker).
    QLineSeries *addLine(const QColor &color, qreal width, bool dots);
    // A filled area under or over a curve, drawn beneath every line. Returns its upper and lower bounds.
    struct Area {
        QLineSeries *upper = nullptr;
        QLineSeries *lower = nullptr;
    };
    Area addArea(const QColor &from, const QColor &to);
    // Fills the area between the curve (as drawn) and the horizontal line at `level`.
    static void fillArea(const Area &area, const QList<QPointF> &curve, double level);

    static void setPoints(QXYSeries *series, const QList<QPointF> &points);
    // Shows `note` in the plot's top right corner, in the marker's colour; an empty note hides it.
    void setMarkerNote(const QString &note);

    double m_yMax;
    QChart *m_chart = nullptr;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refreshLabels();
    void placeLeftTitles();
    void spreadCurveGradients(const QRectF &plot);
    void hideTooltip();
    void placeMarkerNote();

    QList<QXYSeries *> m_dataSeries;
    QCategoryAxis *m_bottom = nullptr;
    QCategoryAxis *m_left = nullptr;
    QCategoryAxis *m_right = nullptr;
    QLabel *m_tooltip = nullptr;
    QLabel *m_markerNote = nullptr;
    std::map<int, QString> m_labels[3];
    QList<QGraphicsTextItem *> m_leftTitles;
};
