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

class CurvePointHandle;
class QCategoryAxis;
class QChart;
class QGraphicsEllipseItem;
class QGraphicsTextItem;
class QLabel;
class QLineSeries;
class QXYSeries;

// What the four scheme charts share: a Qt Charts view at full width and aspect 2.8 (at most 300 high), a
// grid without border, the three label axes, curved scheme lines with dots and a filled area, a legend,
// the present-state marker and the hover tooltip. Series are made once; a rebuild only refills their
// points, so rebuilding every tick costs little and animates smoothly.
//
// dataSeries() lists the lines in the order the tooltips use (curve, then the chart's extra lines), each
// holding the points it was given; the drawn curves (a monotone curve through those points), the filled
// areas, the dots and the marker are drawn by other items and are not part of that list.
//
// A curve made editable (setCurveEditable) is edited on the chart: each of its points is a
// CurvePointHandle that can be dragged and moved by the arrow keys; pointEdited reports the new value.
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
    static constexpr int kLegendRoom = 22;
    static constexpr int kSamplesPerSegment = 12;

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
    // The present-state marker's dot, in the view's coordinates: its centre stands at (CPU temperature,
    // plate temperature), kept inside the plot so it is always drawn whole. Empty while not drawn.
    QRectF markerRect() const;
    // The legend's entries as drawn ("title" per line or dot), and the x axis title under the axis.
    QStringList legendTitles() const;
    QString xAxisTitle() const;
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
    // The line drawn for curve `curve` (0: the first one made): the monotone curve through its points.
    QList<QPointF> drawnCurve(int curve) const;

    // Lets the points of curve `curve` be dragged and moved by key between the whole values min and max
    // (the scheme's own units), or makes them plain dots again.
    void setCurveEditable(int curve, bool editable, int min = 0, int max = 0);
    // The points of curve `curve` as controls, in step order.
    QList<CurvePointHandle *> pointHandles(int curve) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // The user dragged or keyed point `step` of curve `curve` to `value` (scheme units).
    void pointEdited(int curve, int step, int value);

protected:
    LineChartBase(double yMax, QWidget *parent);

    // The y the chart plots for a scheme value of curve `curve`, and back (the difference chart plots
    // ambient minus value).
    virtual double plotValue(int curve, double value) const;
    virtual double schemeValue(int curve, double y) const;
    // What a point of curve `curve` is called for screen readers and the legend.
    virtual QString curveTitle(int curve) const;
    // The legend's entries: lines and dots in their colours.
    struct LegendEntry {
        QString title;
        QColor color;
        bool dot = false;
    };
    virtual QList<LegendEntry> legendEntries() const;

    // Axis label of tick value v (already truncated to a whole number); "" shows nothing.
    virtual QString label(Side side, int v) const;
    virtual QString tooltipText(int index, double y) const;
    // Fills every series from the inputs; called by rebuild().
    virtual void fillSeries() = 0;

    // A curved line of width 3 with dots and rounded ends in the given gradient. The series returned holds
    // the points (fill it with setCurvePoints); the line drawn is another series.
    QXYSeries *addCurve(const QColor &from, const QColor &to);
    // A straight line (ambient line).
    QLineSeries *addLine(const QColor &color, qreal width, bool dots);
    // The present-state marker: a series of the two identical points (for the tooltip), drawn as one thick
    // dot that follows every rebuild.
    QLineSeries *addMarker(const QColor &color);
    // Gives a curve made by addCurve its points; the drawn line and the dots follow.
    void setCurvePoints(QXYSeries *curve, const QList<QPointF> &points);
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
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Curve {
        QXYSeries *knots = nullptr;
        QLineSeries *stroke = nullptr;
        QColor dot;
        QList<CurvePointHandle *> handles;
        bool editable = false;
        int min = 0;
        int max = 0;
    };

    void refreshLabels();
    void refreshLegend();
    void placeLeftTitles();
    void placeXTitle();
    void placeLegend();
    void spreadCurveGradients(const QRectF &plot);
    void hideTooltip();
    void showTooltip(int index, const QPointF &point);
    void placeMarkerNote();
    void placeMarker();
    void placeHandles();
    void syncHandles(int curve);
    void applyColors();
    QPointF toView(const QPointF &value, const QXYSeries *series) const;
    int curveIndexOf(const QXYSeries *knots) const;

    QList<QXYSeries *> m_dataSeries;
    std::vector<Curve> m_curves;
    QLineSeries *m_markerSeries = nullptr;
    QGraphicsEllipseItem *m_markerDot = nullptr;
    QGraphicsTextItem *m_xTitle = nullptr;
    QGraphicsTextItem *m_legend = nullptr;
    bool m_syncingHandles = false;
    QCategoryAxis *m_bottom = nullptr;
    QCategoryAxis *m_left = nullptr;
    QCategoryAxis *m_right = nullptr;
    QLabel *m_tooltip = nullptr;
    QLabel *m_markerNote = nullptr;
    std::map<int, QString> m_labels[3];
    QList<QGraphicsTextItem *> m_leftTitles;
};
