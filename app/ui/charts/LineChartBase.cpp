/*
 * Draws curves, plain lines, filled areas and a marker dot on a chart with three labelled axes,
 * and lets the points of a curve be edited through handles laid over the viewport. Each curve is a
 * pair of series: hidden knots that hold the values, and a visible stroke sampled from them.
 * m_dataSeries lists knots and lines, and its order gives the index used for tooltips; m_curves
 * numbers the curves separately. rebuild() refills the series, then brings labels, legend and
 * marker up to date. Titles, legend, notes and handles are not laid out by the chart, so they are
 * placed by hand again whenever the plot area changes. An edit leaves as pointEdited() and comes
 * back through setCurvePoints().
 */
#include "app/ui/charts/LineChartBase.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/CurvePointHandle.h"
#include "app/ui/charts/MonotoneCurve.h"
#include "app/ui/components/AppStyle.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QEasingCurve>
#include <QGraphicsEllipseItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPalette>
#include <QPen>
#include <QTimer>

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
    // The coordinates 0 to 1 count over the paint device here. Curve strokes keep this gradient
    // only until spreadCurveGradients() lays one over the plot in its place; area brushes are not
    // touched there and keep it.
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
    // Escape first, then put in the breaks: the other way round the tag itself would be escaped
    // and show as text.
    QString html = label.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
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

    // Labels stand at their value instead of between two category borders. Left and right have the
    // same range, 0 to m_yMax, so the right axis leaves out its grid lines, which the left one
    // already draws. The series made below are attached to the bottom and left axes; the right one
    // just carries labels.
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
    // Whatever is placed by hand depends on where the plot lies, and the plot moves with the
    // view's size, the margins and the width of the labels. A new item with a position of its own
    // must be placed here too, or it stays behind when the plot moves.
    connect(m_chart, &QChart::plotAreaChanged, this, [this](const QRectF &plot) {
        placeLeftTitles();
        placeXTitle();
        placeLegend();
        spreadCurveGradients(plot);
        placeMarkerNote();
        placeMarker();
        placeHandles();
        // The view takes the chart's new scene rectangle after this signal: place the points again then.
        QTimer::singleShot(0, this, [this] { placeHandles(); });
    });
    // Room left of the numbers for the left axis titles, above the plot for the legend and below the
    // numbers of the x axis for its title.
    m_chart->setMargins(QMargins(kLeftTitleRoom, 8 + kLegendRoom, 4, 4 + kLegendRoom));
    // As children of the chart, both text items are positioned in chart coordinates and deleted
    // together with it.
    m_xTitle = new QGraphicsTextItem(m_chart);
    m_xTitle->setObjectName(QStringLiteral("chart.xTitle"));
    m_legend = new QGraphicsTextItem(m_chart);
    m_legend->setObjectName(QStringLiteral("chart.legend"));

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With this flag a layout asks heightForWidth() for the height, so the chart keeps its
    // proportions when the window gets wider.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_tooltip = new QLabel(this);
    m_tooltip->setObjectName(QStringLiteral("chart.tooltip"));
    m_tooltip->setAlignment(Qt::AlignCenter);
    // The label appears close to the pointer. If it took mouse events, moving onto it would count
    // as leaving the chart and the tooltip would flicker.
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
    applyColors();
}

QString LineChartBase::markerNote() const
{
    // isHidden() tells whether the note itself was hidden, so its text is reported even while the
    // chart as a whole is not on screen; isVisible() would be false then.
    return m_markerNote->isHidden() ? QString() : m_markerNote->text();
}

void LineChartBase::setMarkerNote(const QString &note)
{
    if (note.isEmpty()) {
        m_markerNote->hide();
        return;
    }
    m_markerNote->setText(note);
    // The size must be right before the note is placed, since its left edge is worked out from its
    // width.
    m_markerNote->adjustSize();
    placeMarkerNote();
    m_markerNote->show();
}

void LineChartBase::placeMarkerNote()
{
    // The view keeps the chart over its whole viewport, so the plot's chart coordinates are the viewport's.
    const QRectF plot = m_chart->plotArea().translated(m_chart->pos());
    // The note sits inside the plot's upper right corner, 4 pixels from both edges: with the
    // corner at x = 600 and a note 100 wide it starts at 496. In a very narrow view it stops at 0
    // instead of running out to the left.
    const QPoint inView = viewport()->mapTo(this, plot.topRight().toPoint());
    m_markerNote->move(std::max(0, inView.x() - m_markerNote->width() - 4), std::max(0, inView.y() + 4));
}

LineChartBase::~LineChartBase() = default;

int LineChartBase::heightForWidth(int width) const
{
    // The height follows the width by kAspectRatio until kMaxHeight; from there on a wider chart
    // gets no taller.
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
    // By default the bottom axis is labelled at each multiple of ten: 50 gives "50", 55 gives
    // nothing and 100 carries the unit. An empty text means no label at that value, which is what
    // the left and right axes get here.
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
    // The series come first because the marker dot is placed from the points its series holds at
    // the end.
    fillSeries();
    refreshLabels();
    refreshLegend();
    placeMarker();
}

// Turns a value of the scheme into the height drawn on the chart; schemeValue() goes back. The two
// must undo each other, because the handles use both: if one returns 100 - v, the other must
// return 100 - y, or a dragged point would end up at another height than the pointer.
double LineChartBase::plotValue(int, double value) const
{
    return value;
}

double LineChartBase::schemeValue(int, double y) const
{
    return y;
}

QString LineChartBase::curveTitle(int) const
{
    return {};
}

QList<LineChartBase::LegendEntry> LineChartBase::legendEntries() const
{
    return {};
}

QStringList LineChartBase::legendTitles() const
{
    QStringList titles;
    for (const LegendEntry &entry : legendEntries())
        titles.append(entry.title);
    return titles;
}

QString LineChartBase::xAxisTitle() const
{
    return m_xTitle->toPlainText();
}

void LineChartBase::refreshLegend()
{
    QString html;
    for (const LegendEntry &entry : legendEntries()) {
        // A short line or a dot in the entry's colour, then its title.
        html += QStringLiteral("<span style=\"color:%1; font-weight:bold;\">%2</span>&nbsp;%3"
                               "&nbsp;&nbsp;&nbsp;&nbsp;")
                    .arg(entry.color.name(), entry.dot ? QStringLiteral("&#9679;") : QStringLiteral("&#9473;&#9473;"),
                         entry.title.toHtmlEscaped());
    }
    // The HTML last set is kept in the item's data for this comparison, because a text item gives
    // back its content as a rewritten document that would never equal the string put in.
    if (m_legend->data(0).toString() != html) {
        m_legend->setHtml(html);
        m_legend->setData(0, html);
        placeLegend();
    }
}

void LineChartBase::placeLegend()
{
    const QRectF plot = m_chart->plotArea();
    const QRectF box = m_legend->boundingRect();
    m_legend->setPos(std::max(0.0, plot.right() - box.width()), std::max(0.0, plot.top() - box.height() - 6));
}

void LineChartBase::placeXTitle()
{
    const QRectF plot = m_chart->plotArea();
    const QRectF box = m_xTitle->boundingRect();
    m_xTitle->setPos(plot.center().x() - box.width() / 2,
                     m_chart->size().height() - m_chart->margins().bottom() - 2);
}

QLineSeries *LineChartBase::addMarker(const QColor &color)
{
    // The series keeps the two points for the tooltip; a graphics item draws the dot, which is not cut at
    // the plot's edges and repaints exactly where it was.
    m_markerSeries = addLine(color, kMarkerWidth, false);
    // Hidden, the series still holds its points and can still map them. mouseMoveEvent() does not
    // look at visibility, so the marker has its tooltip all the same.
    m_markerSeries->setVisible(false);
    m_markerDot = new QGraphicsEllipseItem(m_chart);
    m_markerDot->setPen(Qt::NoPen);
    m_markerDot->setBrush(color);
    m_markerDot->setZValue(20);
    m_markerDot->hide();
    return m_markerSeries;
}

void LineChartBase::placeMarker()
{
    if (!m_markerDot)
        return;
    // Just the first point decides where the dot stands; without points there is no reading and
    // the dot is hidden. With m_yMax at 100, a reading of 130 is drawn at 100 while the series
    // keeps 130.
    const QList<QPointF> points = m_markerSeries->points();
    if (points.isEmpty()) {
        m_markerDot->hide();
        return;
    }
    // A reading beyond the axes stands at their edge.
    const QPointF value(std::clamp(points.first().x(), 0.0, kXMax), std::clamp(points.first().y(), 0.0, m_yMax));
    const QPointF at = m_chart->mapToPosition(value, m_markerSeries);
    const qreal r = kMarkerWidth / 2;
    m_markerDot->setRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
    m_markerDot->show();
}

QRectF LineChartBase::markerRect() const
{
    // The rectangle is in the view's coordinates, and empty as long as there is no marker or its
    // dot is hidden.
    if (!m_markerDot || !m_markerDot->isVisible())
        return {};
    const QRectF inScene = m_markerDot->mapRectToScene(m_markerDot->rect());
    return mapFromScene(inScene).boundingRect();
}

QPointF LineChartBase::toView(const QPointF &value, const QXYSeries *series) const
{
    // The way goes from value to chart to scene to view. The series tells the chart which axes to
    // use; the cast is needed because mapToPosition() takes a non-const pointer, though the series
    // is not changed.
    const QPointF inChart = m_chart->mapToPosition(value, const_cast<QXYSeries *>(series));
    return mapFromScene(m_chart->mapToScene(inChart));
}

int LineChartBase::curveIndexOf(const QXYSeries *knots) const
{
    for (std::size_t i = 0; i < m_curves.size(); ++i) {
        if (m_curves[i].knots == knots)
            return static_cast<int>(i);
    }
    return -1;
}

// Works for a plain line too, which just gets its points. For a curve the knots must be filled
// first, since syncHandles() reads them back to place and set the handles. The stroke is sampled
// from the same points, so what is drawn and what can be edited stay together.
void LineChartBase::setCurvePoints(QXYSeries *curve, const QList<QPointF> &points)
{
    const int index = curveIndexOf(curve);
    setPoints(curve, points);
    if (index < 0)
        return;
    setPoints(m_curves[static_cast<std::size_t>(index)].stroke, MonotoneCurve::sampled(points, kSamplesPerSegment));
    syncHandles(index);
}

QList<QPointF> LineChartBase::drawnCurve(int curve) const
{
    if (curve < 0 || curve >= static_cast<int>(m_curves.size()))
        return {};
    return m_curves[static_cast<std::size_t>(curve)].stroke->points();
}

void LineChartBase::setCurveEditable(int curve, bool editable, int min, int max)
{
    if (curve < 0 || curve >= static_cast<int>(m_curves.size()))
        return;
    Curve &c = m_curves[static_cast<std::size_t>(curve)];
    c.editable = editable;
    // The limits are values of the scheme, not heights on the plot, and may come in either order:
    // 80 and 20 give the range 20 to 80.
    c.min = std::min(min, max);
    c.max = std::max(min, max);
    syncHandles(curve);
}

QList<CurvePointHandle *> LineChartBase::pointHandles(int curve) const
{
    if (curve < 0 || curve >= static_cast<int>(m_curves.size()))
        return {};
    return m_curves[static_cast<std::size_t>(curve)].handles;
}

// Brings the handles of one curve in line with its knots: first their number, then range, value,
// look and name. Handles are added and removed at the end of the list, so the handle at position i
// belongs to point i for as long as it lives. The callbacks rely on that, as they keep the step
// they were made with.
void LineChartBase::syncHandles(int curve)
{
    Curve &c = m_curves[static_cast<std::size_t>(curve)];
    const QList<QPointF> points = c.knots->points();
    const int seriesIndex = static_cast<int>(m_dataSeries.indexOf(c.knots));
    while (c.handles.size() > points.size())
        delete c.handles.takeLast();
    while (c.handles.size() < points.size()) {
        const int step = static_cast<int>(c.handles.size());
        // On the viewport: a scroll area tells screen readers of its viewport's children, not of its own.
        auto *handle = new CurvePointHandle(viewport());
        handle->setObjectName(QStringLiteral("chart.point.%1.%2").arg(curve).arg(step));
        // Turns a height in the viewport into a value: through scene and chart to the plotted
        // value, then through schemeValue(), rounded to a whole number. The x given is 0 because
        // just the y of the result is used. The curve is looked up by index at each call, so the
        // callback stays right when addCurve() adds to m_curves.
        handle->setValueForY([this, curve](int y) {
            const Curve &owner = m_curves[static_cast<std::size_t>(curve)];
            const QPointF inChart = m_chart->mapFromScene(mapToScene(QPoint(0, y)));
            const double plotted = m_chart->mapToValue(inChart, owner.knots).y();
            return static_cast<int>(std::lround(schemeValue(curve, plotted)));
        });
        handle->setOnHover([this, curve, step, seriesIndex](bool inside) {
            // Read the points afresh: they may have changed, or become fewer, since the handle was
            // made.
            const QList<QPointF> now = m_curves[static_cast<std::size_t>(curve)].knots->points();
            if (inside && step < now.size())
                showTooltip(seriesIndex, now[step]);
            else
                hideTooltip();
        });
        handle->setOnNeighbour([this, curve, step](int direction) {
            const QList<CurvePointHandle *> &all = m_curves[static_cast<std::size_t>(curve)].handles;
            const int next = step + direction;
            if (next >= 0 && next < all.size())
                all[next]->setFocus(Qt::TabFocusReason);
        });
        // Passes a user's edit on without changing the curve. The knots still hold the old point
        // at this moment, so the tooltip is given the new value through plotValue(); the point
        // itself moves once setCurvePoints() is called with the new values.
        connect(handle, &QAbstractSlider::valueChanged, this, [this, curve, step, seriesIndex](int value) {
            if (m_syncingHandles)
                return;
            const QList<QPointF> now = m_curves[static_cast<std::size_t>(curve)].knots->points();
            if (step < now.size())
                showTooltip(seriesIndex, QPointF(now[step].x(), plotValue(curve, value)));
            emit pointEdited(curve, step, value);
        });
        // A child widget made after its parent is already on screen stays hidden until it is shown
        // explicitly.
        handle->show();
        c.handles.append(handle);
    }
    // setRange() and setValue() below emit valueChanged() like a drag does. Without this flag,
    // filling in points from the program would be reported as an edit by the user.
    m_syncingHandles = true;
    const QString title = curveTitle(curve);
    for (qsizetype i = 0; i < points.size(); ++i) {
        CurvePointHandle *handle = c.handles[i];
        // The range has to be set before the value, because a slider cuts its value to its range.
        // With limits 20 to 100, a value of 10 widens an editable handle to 10 to 100; a handle
        // that is not editable gets 10 to 10 and cannot move.
        const int value = static_cast<int>(std::lround(schemeValue(curve, points[i].y())));
        // A value entered beyond the range still shows as it is.
        handle->setRange(c.editable ? std::min(c.min, value) : value, c.editable ? std::max(c.max, value) : value);
        handle->setValue(value);
        // Up moves the point up on the chart, whichever way the scheme's values run there.
        handle->setInvertedControls(plotValue(curve, 1) < plotValue(curve, 0));
        handle->setEditable(c.editable);
        handle->setDotColor(c.dot);
        const QString step = QString::number(points[i].x(), 'f', 0);
        const QString name = (title.isEmpty() ? QString() : title + QStringLiteral(", ")) + i18n::qtr("电脑温度") +
                             QLatin1Char(' ') + step + QStringLiteral("℃");
        if (handle->accessibleName() != name) // a change is announced to screen readers
            handle->setAccessibleName(name);
    }
    m_syncingHandles = false;
    placeHandles();
}

void LineChartBase::placeHandles()
{
    for (const Curve &c : m_curves) {
        // Points and handles can differ in number between setting the knots and syncHandles(), so
        // the loop stops at the shorter of the two.
        const QList<QPointF> points = c.knots->points();
        for (qsizetype i = 0; i < c.handles.size() && i < points.size(); ++i)
            c.handles[i]->setCentre(toView(points[i], c.knots).toPoint());
    }
    // The editable curve's points lie over the others, so they can be taken hold of where two meet.
    for (const Curve &c : m_curves) {
        if (c.editable) {
            for (CurvePointHandle *handle : c.handles)
                handle->raise();
        }
    }
}

void LineChartBase::resizeEvent(QResizeEvent *event)
{
    // The base class resizes the chart to the new viewport; the handles are placed from the
    // result, so they come after it.
    QChartView::resizeEvent(event);
    placeHandles();
}

void LineChartBase::showEvent(QShowEvent *event)
{
    QChartView::showEvent(event);
    placeHandles();
}

void LineChartBase::changeEvent(QEvent *event)
{
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}

void LineChartBase::applyColors()
{
    const AppStyle::Colors &colors = AppStyle::colors();
    // Axes and text items in the scene do not follow the widget's palette, so their colours are
    // set here, at the start and on each change of palette or style. The tooltip is left out
    // because showTooltip() colours it each time.
    for (QCategoryAxis *axis : {m_bottom, m_left, m_right}) {
        axis->setLabelsBrush(colors.chartLabel);
        QPen grid = axis->gridLinePen();
        grid.setColor(colors.chartGrid);
        axis->setGridLinePen(grid);
    }
    for (QGraphicsTextItem *item : m_leftTitles)
        item->setDefaultTextColor(colors.chartLabel);
    m_xTitle->setDefaultTextColor(colors.chartLabel);
    // The note in the marker's purple, lightened on the dark background so it reads.
    QPalette notePalette = m_markerNote->palette();
    notePalette.setColor(QPalette::WindowText, colors.dark ? AppStyle::kChartMarker.lighter(170) : AppStyle::kChartMarker);
    m_markerNote->setPalette(notePalette);
    m_legend->setDefaultTextColor(colors.chartLabel);
    for (const Curve &c : m_curves) {
        for (CurvePointHandle *handle : c.handles)
            handle->update();
    }
}

void LineChartBase::refreshLabels()
{
    for (Side side : {Side::Bottom, Side::Left, Side::Right}) {
        QCategoryAxis *target = axis(side);
        const int max = static_cast<int>(side == Side::Bottom ? kXMax : m_yMax);
        // A map keeps the labels in ascending order of value. The axis needs them so: it refuses a
        // category whose value does not lie above the one before.
        std::map<int, QString> wanted;
        for (int v = 0; v <= max; ++v) {
            if (QString text = label(side, v); !text.isEmpty())
                wanted.emplace(v, std::move(text));
        }
        // Comparing with what was placed last makes a rebuild with new readings cheap, and the
        // layout does not move when the texts are the same.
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
            if (side == Side::Right && v == 0) {
                // The x axis title: centred under the axis's numbers, not at the right edge.
                m_xTitle->setPlainText(text.trimmed());
                placeXTitle();
                continue;
            }
            // On the left axis, whole numbers stay labels of the axis and any other text counts as
            // a title: "50" goes to the axis, "Fan\nspeed" becomes a text item of its own.
            bool number = false;
            text.toInt(&number);
            if (side == Side::Left && !number) {
                // A title next to the numbers: the axis would hide it where it comes close to a number, so
                // it is drawn by the chart beside the axis at its value.
                auto *item = new QGraphicsTextItem(m_chart);
                item->setDefaultTextColor(AppStyle::colors().chartLabel);
                item->setHtml(axisText(text));
                // placeLeftTitles() reads the value back from here to find the title's height.
                item->setData(0, v);
                m_leftTitles.append(item);
                continue;
            }
            // Categories are known by their text, which must be unique on an axis: if label()
            // gives the same text for two values, just the first is shown.
            target->append(axisText(text), v);
        }
        target->setRange(0, max);
        if (side == Side::Left) {
            // The titles stand left of the numbers, in a margin as wide as the widest of them.
            qreal widest = 0;
            for (QGraphicsTextItem *item : m_leftTitles)
                widest = std::max(widest, item->boundingRect().width());
            // The width is rounded up so that no title is cut: 63.2 pixels need a margin of 64.
            // Narrow titles, or none, leave the margin at kLeftTitleRoom.
            QMargins margins = m_chart->margins();
            margins.setLeft(std::max(kLeftTitleRoom, static_cast<int>(std::ceil(widest))));
            m_chart->setMargins(margins);
        }
    }
    placeLeftTitles();
}

int LineChartBase::viewX(double x) const
{
    // The series made here share the same bottom and left axes, so the first one can stand for all
    // of them.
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
    QList<QXYSeries *> lines = m_dataSeries;
    for (const Curve &c : m_curves)
        lines.append(c.stroke);
    for (QXYSeries *series : lines) {
        QPen pen = series->pen();
        const QGradient *current = pen.brush().gradient();
        if (!current || current->stops().size() < 2)
            continue;
        // These are chart coordinates: for a plot from x = 60 to 660 the first colour lies at 60
        // and the last at 660. The stops are taken over unchanged, so this can run again at each
        // change of the plot. Pens of one plain colour have no gradient and were skipped above.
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
        // Each title ends where the left margin ends and is centred on its value: with a margin of
        // 64, a title 40 wide starts at 24. Neither coordinate goes below 0, so the text is not
        // cut at the chart's edge.
        item->setPos(std::max(0.0, m_chart->margins().left() - box.width()),
                     std::max(0.0, at.y() - box.height() / 2));
    }
}

// Returns the knots, by which setCurvePoints() finds the curve again. A curve's index in m_curves,
// used for handles, curveTitle() and pointEdited(), is not its index in m_dataSeries, used for
// tooltips: after one addLine(), the first curve is curve 0 but data series 1.
QXYSeries *LineChartBase::addCurve(const QColor &from, const QColor &to)
{
    QPen pen(QBrush(horizontalGradient(from, to)), kCurveWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // The line drawn: the monotone curve through the points, sampled.
    auto *stroke = new QLineSeries(m_chart);
    stroke->setPen(pen);
    m_chart->addSeries(stroke);
    stroke->attachAxis(m_bottom);
    stroke->attachAxis(m_left);
    // The points themselves, in the tooltip list; their dots are CurvePointHandles.
    auto *knots = new QLineSeries(m_chart);
    knots->setPen(pen);
    knots->setColor(to);
    m_chart->addSeries(knots);
    knots->attachAxis(m_bottom);
    knots->attachAxis(m_left);
    knots->setVisible(false);
    m_dataSeries.append(knots);
    Curve curve;
    curve.knots = knots;
    curve.stroke = stroke;
    curve.dot = to;
    m_curves.push_back(curve);
    return knots;
}

// The line joins m_dataSeries, so its points get tooltips and its place in the order of calls
// fixes the index passed to tooltipText(). With dots, each is as wide as the line.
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
    // The two edges belong to the area series, which deletes them. They are not added to
    // m_dataSeries, so the pointer finds no tooltip on an area.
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
    // Sampled as finely as the stroke in setCurvePoints(), so the edge of the area runs exactly
    // along the drawn curve. The other edge takes the same x positions at the constant level.
    const QList<QPointF> smooth = MonotoneCurve::sampled(curve, kSamplesPerSegment);
    QList<QPointF> flat;
    flat.reserve(smooth.size());
    for (const QPointF &p : smooth)
        flat.append(QPointF(p.x(), level));
    setPoints(area.upper, smooth);
    setPoints(area.lower, flat);
}

void LineChartBase::setPoints(QXYSeries *series, const QList<QPointF> &points)
{
    // replace() signals a change even for equal points; leaving an unchanged series alone spares
    // the chart an update on each rebuild.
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
    // The shorter list decides: the values 30 and 45 with the positions 10, 20 and 30 give (10,
    // 30) and (20, 45). Without a map the values are plotted as they are.
    const std::size_t count = std::min(values.size(), xPositions.size());
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i)
        points.append(QPointF(xPositions[i], map ? map(values[i]) : values[i]));
    return points;
}

// The text comes from tooltipText(), which is given the plotted height; if that is empty, the
// height itself is shown with one decimal, so 42 reads "42.0". An index outside m_dataSeries gives
// an empty tooltip.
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
    // Distances are measured in pixels of the chart, not in values, so both directions count alike
    // however the axes are scaled. Of two points equally near, the one from the earlier series
    // wins. A point 15 pixels across and 20 down is 25 away, just out of reach.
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
    showTooltip(bestIndex, bestPoint);
}

void LineChartBase::showTooltip(int index, const QPointF &point)
{
    if (index < 0 || index >= m_dataSeries.size())
        return;
    const Tooltip tip = tooltipFor(index, point);
    QPalette palette = m_tooltip->palette();
    palette.setColor(QPalette::WindowText, tip.color);
    m_tooltip->setPalette(palette);
    m_tooltip->setText(tip.text);
    m_tooltip->adjustSize();
    const QPointF anchor = toView(point, m_dataSeries[index]);
    // Centred over the point with a gap of 10 pixels, then kept inside the view: a label 60 wide
    // over a point at x = 5 would start at -25 and is moved to 0. The inner max keeps the upper
    // limit from falling below 0 when the label is wider than the view, which std::clamp() does
    // not allow.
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
