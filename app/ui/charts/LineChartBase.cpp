#include "app/ui/charts/LineChartBase.h"
#include "app/ui/components/AppStyle.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QEasingCurve>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPalette>
#include <QPen>
#include <QSplineSeries>

#include <algorithm>
#include <cmath>
#include <limits>


namespace
{

constexpr double kFillOpacity = 0.3;
// How close (in pixels) the pointer must come to a point for its tooltip.
constexpr qreal kTooltipReach = 24;

QLinearGradient horizontalGradient(const QColor &from, const QColor &to, double alpha = 1.0)
{
    // Across the whole chart from left to right (a pen cannot take an object-bounding gradient).
    QLinearGradient gradient(0, 0, 1, 0);
    gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
    QColor a = from;
    QColor b = to;
    a.setAlphaF(alpha);
    b.setAlphaF(alpha);
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, b);
    return gradient;
}

// Axis labels are drawn as rich text: a line break must be a tag.
QString axisText(const QString &label)
{
    QString html = label.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// First control points of the open Bezier spline through the knots (a tridiagonal solve).
QList<qreal> firstControlPoints(const QList<qreal> &rhs)
{
    const qsizetype count = rhs.size();
    QList<qreal> result(count);
    QList<qreal> temp(count);
    qreal b = 2.0;
    result[0] = rhs[0] / b;
    for (qsizetype i = 1; i < count; ++i) {
        temp[i] = 1 / b;
        b = (i < count - 1 ? 4.0 : 3.5) - temp[i];
        result[i] = (rhs[i] - result[i - 1]) / b;
    }
    for (qsizetype i = 1; i < count; ++i)
        result[count - i - 1] -= temp[count - i] * result[count - i];
    return result;
}

} // namespace

LineChartBase::LineChartBase(double yMax, QWidget *parent)
    : QChartView(new QChart(), parent), m_yMax(yMax), m_chart(chart()) // the view owns the chart
{
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    m_chart->setAnimationDuration(kAnimationMs);
    m_chart->setAnimationEasingCurve(QEasingCurve(QEasingCurve::Linear));
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);

    auto makeAxis = [&](Qt::Alignment alignment, double max) {
        auto *axis = new QCategoryAxis(m_chart);
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setRange(0, max);
        axis->setStartValue(0);
        axis->setLineVisible(false);    // grid, no border
        axis->setTruncateLabels(false); // the two-line titles must show whole
        axis->setGridLineVisible(alignment != Qt::AlignRight);
        m_chart->addAxis(axis, alignment);
        return axis;
    };
    m_bottom = makeAxis(Qt::AlignBottom, kXMax);
    m_left = makeAxis(Qt::AlignLeft, m_yMax);
    m_right = makeAxis(Qt::AlignRight, m_yMax);
    connect(m_chart, &QChart::plotAreaChanged, this, [this](const QRectF &plot) {
        placeLeftTitles();
        spreadCurveGradients(plot);
        placeMarkerNote();
    });
    // Room left of the numbers for the left axis titles.
    m_chart->setMargins(QMargins(kLeftTitleRoom, 8, 4, 4));

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_tooltip = new QLabel(this);
    m_tooltip->setObjectName(QStringLiteral("chart.tooltip"));
    m_tooltip->setAlignment(Qt::AlignCenter);
    m_tooltip->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A dark band with bold text of size 14 in the colour of the pointed series.
    m_tooltip->setAutoFillBackground(true);
    QPalette palette = m_tooltip->palette();
    palette.setColor(QPalette::Window, AppStyle::kChartTooltip);
    m_tooltip->setPalette(palette);
    QFont font = m_tooltip->font();
    font.setBold(true);
    font.setPixelSize(14);
    m_tooltip->setFont(font);
    m_tooltip->setContentsMargins(8, 4, 8, 4);
    m_tooltip->hide();

    m_markerNote = new QLabel(this);
    m_markerNote->setObjectName(QStringLiteral("chart.markerNote"));
    m_markerNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette notePalette = m_markerNote->palette();
    notePalette.setColor(QPalette::WindowText, AppStyle::kChartMarker);
    m_markerNote->setPalette(notePalette);
    m_markerNote->hide();
}

QString LineChartBase::markerNote() const
{
    return m_markerNote->isHidden() ? QString() : m_markerNote->text();
}

void LineChartBase::setMarkerNote(const QString &note)
{
    if (note.isEmpty()) {
        m_markerNote->hide();
        return;
    }
    m_markerNote->setText(note);
    m_markerNote->adjustSize();
    placeMarkerNote();
    m_markerNote->show();
}

void LineChartBase::placeMarkerNote()
{
    // The view keeps the chart over its whole viewport, so the plot's chart coordinates are the viewport's.
    const QRectF plot = m_chart->plotArea().translated(m_chart->pos());
    const QPoint inView = viewport()->mapTo(this, plot.topRight().toPoint());
    m_markerNote->move(std::max(0, inView.x() - m_markerNote->width() - 4), std::max(0, inView.y() + 4));
}

LineChartBase::~LineChartBase() = default;

int LineChartBase::heightForWidth(int width) const
{
    return std::min(kMaxHeight, static_cast<int>(std::lround(width / kAspectRatio)));
}

QSize LineChartBase::sizeHint() const
{
    return {840, heightForWidth(840)};
}

QCategoryAxis *LineChartBase::axis(Side side) const
{
    switch (side) {
    case Side::Bottom:
        return m_bottom;
    case Side::Left:
        return m_left;
    case Side::Right:
        return m_right;
    }
    return nullptr;
}

QString LineChartBase::label(Side side, int v) const
{
    if (side == Side::Bottom && v % 10 == 0)
        return v == 100 ? QStringLiteral("100℃") : QString::number(v);
    return {};
}

QString LineChartBase::tooltipText(int, double) const
{
    return {};
}

void LineChartBase::rebuild()
{
    fillSeries();
    refreshLabels();
}

void LineChartBase::refreshLabels()
{
    for (Side side : {Side::Bottom, Side::Left, Side::Right}) {
        QCategoryAxis *target = axis(side);
        const int max = static_cast<int>(side == Side::Bottom ? kXMax : m_yMax);
        std::map<int, QString> wanted;
        for (int v = 0; v <= max; ++v) {
            if (QString text = label(side, v); !text.isEmpty())
                wanted.emplace(v, std::move(text));
        }
        std::map<int, QString> &placed = m_labels[static_cast<int>(side)];
        if (placed == wanted)
            continue; // labels only change with the language or the ambient value
        placed = wanted;
        for (const QString &name : target->categoriesLabels())
            target->remove(name);
        if (side == Side::Left) {
            qDeleteAll(m_leftTitles);
            m_leftTitles.clear();
        }
        for (const auto &[v, text] : wanted) {
            bool number = false;
            text.toInt(&number);
            if (side == Side::Left && !number) {
                // A title next to the numbers: the axis would hide it where it comes close to a number, so
                // it is drawn by the chart beside the axis at its value.
                auto *item = new QGraphicsTextItem(m_chart);
                item->setHtml(axisText(text));
                item->setData(0, v);
                m_leftTitles.append(item);
                continue;
            }
            target->append(axisText(text), v);
        }
        target->setRange(0, max);
        if (side == Side::Left) {
            // The titles stand left of the numbers, in a margin as wide as the widest of them.
            qreal widest = 0;
            for (QGraphicsTextItem *item : m_leftTitles)
                widest = std::max(widest, item->boundingRect().width());
            QMargins margins = m_chart->margins();
            margins.setLeft(std::max(kLeftTitleRoom, static_cast<int>(std::ceil(widest))));
            m_chart->setMargins(margins);
        }
    }
    placeLeftTitles();
}

int LineChartBase::viewX(double x) const
{
    const QPointF inChart = m_chart->mapToPosition(QPointF(x, 0), m_dataSeries.value(0));
    return static_cast<int>(std::lround(mapFromScene(m_chart->mapToScene(inChart)).x()));
}

std::map<int, QString> LineChartBase::labels(Side side) const
{
    return m_labels[static_cast<int>(side)];
}

void LineChartBase::spreadCurveGradients(const QRectF &plot)
{
    // A pen takes no object-bounding gradient, so each curve's gradient is laid over the plot's width.
    for (QXYSeries *series : m_dataSeries) {
        QPen pen = series->pen();
        const QGradient *current = pen.brush().gradient();
        if (!current || current->stops().size() < 2)
            continue;
        QLinearGradient gradient(plot.left(), 0, plot.right(), 0);
        gradient.setStops(current->stops());
        pen.setBrush(QBrush(gradient));
        series->setPen(pen);
    }
}

void LineChartBase::placeLeftTitles()
{
    for (QGraphicsTextItem *item : m_leftTitles) {
        const QRectF box = item->boundingRect();
        const QPointF at = m_chart->mapToPosition(QPointF(0, item->data(0).toInt()), m_dataSeries.value(0));
        item->setPos(std::max(0.0, m_chart->margins().left() - box.width()),
                     std::max(0.0, at.y() - box.height() / 2));
    }
}

QXYSeries *LineChartBase::addCurve(const QColor &from, const QColor &to)
{
    auto *series = new QSplineSeries(m_chart);
    QPen pen(QBrush(horizontalGradient(from, to)), kCurveWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    series->setPen(pen);
    series->setColor(to);
    series->setPointsVisible(true);
    series->setMarkerSize(7);
    m_chart->addSeries(series);
    series->attachAxis(m_bottom);
    series->attachAxis(m_left);
    m_dataSeries.append(series);
    return series;
}

QLineSeries *LineChartBase::addLine(const QColor &color, qreal width, bool dots)
{
    auto *series = new QLineSeries(m_chart);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    series->setPen(pen);
    series->setPointsVisible(dots);
    if (dots)
        series->setMarkerSize(width);
    m_chart->addSeries(series);
    series->attachAxis(m_bottom);
    series->attachAxis(m_left);
    m_dataSeries.append(series);
    return series;
}

LineChartBase::Area LineChartBase::addArea(const QColor &from, const QColor &to)
{
    Area area;
    auto *series = new QAreaSeries(m_chart);
    area.upper = new QLineSeries(series);
    area.lower = new QLineSeries(series);
    series->setUpperSeries(area.upper);
    series->setLowerSeries(area.lower);
    series->setBrush(QBrush(horizontalGradient(from, to, kFillOpacity)));
    series->setPen(Qt::NoPen);
    // Areas go in before any line (they are made first), so the lines are drawn over them.
    m_chart->addSeries(series);
    series->attachAxis(m_bottom);
    series->attachAxis(m_left);
    return area;
}

void LineChartBase::fillArea(const Area &area, const QList<QPointF> &curve, double level)
{
    const QList<QPointF> smooth = sampledSpline(curve);
    QList<QPointF> flat;
    flat.reserve(smooth.size());
    for (const QPointF &p : smooth)
        flat.append(QPointF(p.x(), level));
    setPoints(area.upper, smooth);
    setPoints(area.lower, flat);
}

void LineChartBase::setPoints(QXYSeries *series, const QList<QPointF> &points)
{
    if (series->points() != points)
        series->replace(points);
}

std::vector<int> LineChartBase::stepPositions()
{
    return {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
}

QList<QPointF> LineChartBase::curvePoints(const std::vector<int> &values, const std::vector<int> &xPositions,
                                          const std::function<double(int)> &map)
{
    QList<QPointF> points;
    const std::size_t count = std::min(values.size(), xPositions.size());
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i)
        points.append(QPointF(xPositions[i], map ? map(values[i]) : values[i]));
    return points;
}

QList<QPointF> LineChartBase::sampledSpline(const QList<QPointF> &points, int samplesPerSegment)
{
    const qsizetype n = points.size() - 1;
    if (n < 1)
        return points;
    // Control points c1[i], c2[i] of segment i (points[i] .. points[i+1]).
    QList<QPointF> c1(n);
    QList<QPointF> c2(n);
    if (n == 1) {
        c1[0] = (2 * points[0] + points[1]) / 3;
        c2[0] = 2 * c1[0] - points[0];
    } else {
        QList<qreal> rx(n);
        QList<qreal> ry(n);
        rx[0] = points[0].x() + 2 * points[1].x();
        ry[0] = points[0].y() + 2 * points[1].y();
        for (qsizetype i = 1; i < n - 1; ++i) {
            rx[i] = 4 * points[i].x() + 2 * points[i + 1].x();
            ry[i] = 4 * points[i].y() + 2 * points[i + 1].y();
        }
        rx[n - 1] = (8 * points[n - 1].x() + points[n].x()) / 2.0;
        ry[n - 1] = (8 * points[n - 1].y() + points[n].y()) / 2.0;
        const QList<qreal> fx = firstControlPoints(rx);
        const QList<qreal> fy = firstControlPoints(ry);
        for (qsizetype i = 0; i < n; ++i) {
            c1[i] = QPointF(fx[i], fy[i]);
            if (i < n - 1)
                c2[i] = QPointF(2 * points[i + 1].x() - fx[i + 1], 2 * points[i + 1].y() - fy[i + 1]);
            else
                c2[i] = QPointF((points[n].x() + fx[n - 1]) / 2, (points[n].y() + fy[n - 1]) / 2);
        }
    }
    QList<QPointF> out;
    out.reserve(n * samplesPerSegment + 1);
    for (qsizetype i = 0; i < n; ++i) {
        for (int s = 0; s < samplesPerSegment; ++s) {
            const qreal t = qreal(s) / samplesPerSegment;
            const qreal u = 1 - t;
            out.append(u * u * u * points[i] + 3 * u * u * t * c1[i] + 3 * u * t * t * c2[i] +
                       t * t * t * points[i + 1]);
        }
    }
    out.append(points[n]);
    return out;
}

LineChartBase::Tooltip LineChartBase::tooltipFor(int index, const QPointF &point) const
{
    Tooltip tip;
    if (index < 0 || index >= m_dataSeries.size())
        return tip;
    const QXYSeries *series = m_dataSeries[index];
    tip.color = series->color();
    if (const QBrush brush = series->pen().brush(); brush.gradient() && !brush.gradient()->stops().isEmpty())
        tip.color = brush.gradient()->stops().last().second; // the last colour of the series
    else
        tip.color = series->pen().color();
    tip.text = tooltipText(index, point.y());
    if (tip.text.isEmpty())
        tip.text = QString::number(point.y(), 'f', 1);
    return tip;
}

void LineChartBase::mouseMoveEvent(QMouseEvent *event)
{
    QChartView::mouseMoveEvent(event);
    const QPointF at = m_chart->mapFromScene(mapToScene(event->position().toPoint()));
    int bestIndex = -1;
    QPointF bestPoint;
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (int i = 0; i < m_dataSeries.size(); ++i) {
        for (const QPointF &p : m_dataSeries[i]->points()) {
            const QPointF shown = m_chart->mapToPosition(p, m_dataSeries[i]);
            const qreal d = std::hypot(shown.x() - at.x(), shown.y() - at.y());
            if (d < bestDistance) {
                bestDistance = d;
                bestIndex = i;
                bestPoint = p;
            }
        }
    }
    if (bestIndex < 0 || bestDistance > kTooltipReach) {
        hideTooltip();
        return;
    }
    const Tooltip tip = tooltipFor(bestIndex, bestPoint);
    QPalette palette = m_tooltip->palette();
    palette.setColor(QPalette::WindowText, tip.color);
    m_tooltip->setPalette(palette);
    m_tooltip->setText(tip.text);
    m_tooltip->adjustSize();
    const QPointF anchor =
        mapFromScene(m_chart->mapToScene(m_chart->mapToPosition(bestPoint, m_dataSeries[bestIndex])));
    int x = static_cast<int>(anchor.x()) - m_tooltip->width() / 2;
    int y = static_cast<int>(anchor.y()) - m_tooltip->height() - 10;
    x = std::clamp(x, 0, std::max(0, width() - m_tooltip->width()));
    y = std::max(0, y);
    m_tooltip->move(x, y);
    m_tooltip->show();
    m_tooltip->raise();
}

void LineChartBase::leaveEvent(QEvent *event)
{
    hideTooltip();
    QChartView::leaveEvent(event);
}

void LineChartBase::hideTooltip()
{
    m_tooltip->hide();
}
