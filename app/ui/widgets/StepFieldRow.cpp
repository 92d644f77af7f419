/*
 * Keeps a row of child widgets lined up with x positions on a chart. Every route ends in place(),
 * which works out the geometry afresh from the current widths and the chart's mapping. Moves and
 * shows of the row, and layout and plot area changes of the chart, get there through placeSoon().
 */
#include "app/ui/widgets/StepFieldRow.h"

#include "app/ui/charts/LineChartBase.h"

#include <QChart>
#include <QEvent>
#include <QTimer>

#include <algorithm>

StepFieldRow::StepFieldRow(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StepFieldRow::setFields(const std::vector<QWidget *> &fields)
{
    m_fields = fields;
    // setParent() hides a widget, even one that was visible; place() below shows the fields again.
    for (QWidget *field : m_fields)
        field->setParent(this);
    updateGeometry();
    place();
}

void StepFieldRow::follow(LineChartBase *chart, std::vector<int> positions)
{
    // Both ties to the former chart go first, else it would keep moving this row.
    disconnect(m_plotConnection);
    if (m_chart)
        m_chart->removeEventFilter(this);
    m_chart = chart;
    m_positions = std::move(positions);
    if (chart) {
        // The plot area changes while the view is being resized; the view maps it to its own coordinates
        // only once that is done, so the fields move again right after.
        m_plotConnection = connect(chart->qchart(), &QChart::plotAreaChanged, this, [this] { placeSoon(); });
        chart->installEventFilter(this);
    }
    place();
}

QSize StepFieldRow::sizeHint() const
{
    int height = 0;
    int width = 0;
    for (const QWidget *field : m_fields) {
        const QSize hint = field->sizeHint();
        height = std::max(height, hint.height());
        width += field->width();
    }
    return {width, height};
}

bool StepFieldRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chart &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        placeSoon();
    return QWidget::eventFilter(watched, event);
}

void StepFieldRow::placeSoon()
{
    place();
    if (m_placePending)
        return;
    // One timer serves a whole burst of events. The flag falls before place() runs, so a change
    // arising from that placing can queue another.
    m_placePending = true;
    QTimer::singleShot(0, this, [this] {
        m_placePending = false;
        place();
    });
}

void StepFieldRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void StepFieldRow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeSoon();
}

void StepFieldRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeSoon();
}

void StepFieldRow::place()
{
    const int count = static_cast<int>(m_fields.size());
    const auto *chart = qobject_cast<const LineChartBase *>(m_chart.data());
    for (int i = 0; i < count; ++i) {
        QWidget *field = m_fields[static_cast<std::size_t>(i)];
        const int fieldWidth = field->width();
        int centre = 0;
        if (chart && i < static_cast<int>(m_positions.size())) {
            // The chart and the row share a window; its coordinates carry the step across.
            const QPoint onChart(chart->viewX(m_positions[static_cast<std::size_t>(i)]), 0);
            centre = mapFrom(window(), chart->mapTo(window(), onChart)).x();
        } else {
            // Centres of equal shares: four fields in 400 pixels get 50, 150, 250 and 350. Fields
            // without a matching position also land here.
            centre = (2 * i + 1) * width() / (2 * count);
        }
        // An 80 pixel field centred at 20 would start at -20 and is put at 0. The inner max
        // matters when a field is wider than the row: std::clamp needs an upper bound not below
        // the lower.
        const int left = std::clamp(centre - fieldWidth / 2, 0, std::max(0, width() - fieldWidth));
        field->setGeometry(left, 0, fieldWidth, height());
        field->show();
    }
}
