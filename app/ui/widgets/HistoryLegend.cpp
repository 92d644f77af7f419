/*
 * Puts one checkable button per chart line into a wrapping row and passes each toggle on to the
 * chart. The chart holds the visibility and the pens; the legend reads the visibility once, when
 * built, and the pens at each retranslate(). The chart is not owned and has to outlive the clicks.
 */
#include "app/ui/widgets/HistoryLegend.h"

#include "app/ui/components/AppStyle.h"
#include "app/ui/widgets/FlowRow.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace
{
constexpr QSize kSwatch{26, 10};
} // namespace

HistoryLegend::HistoryLegend(HistoryChart *chart, QWidget *parent) : QWidget(parent), m_chart(chart)
{
    setObjectName(QStringLiteral("history.legend"));
    auto *flow = new FlowRow(this, 4, 2);
    for (int i = 0; i < HistoryChart::LineCount; ++i) {
        const auto line = HistoryChart::Line(i);
        auto *toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("history.legend.%1").arg(i));
        toggle->setProperty("role", QStringLiteral("legendToggle"));
        toggle->setCheckable(true);
        // Set before the connection below, so taking over the chart's state does not call back
        // into it.
        toggle->setChecked(chart->lineVisible(line));
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setIconSize(kSwatch);
        toggle->setAutoRaise(true);
        connect(toggle, &QToolButton::toggled, this, [this, line](bool on) { m_chart->setLineVisible(line, on); });
        flow->addWidget(toggle);
        m_toggles[static_cast<std::size_t>(i)] = toggle;
    }
    // Needs the complete m_toggles array, since it writes to each button.
    retranslate();
}

void HistoryLegend::retranslate()
{
    for (int i = 0; i < HistoryChart::LineCount; ++i)
        m_toggles[static_cast<std::size_t>(i)]->setText(HistoryChart::title(HistoryChart::Line(i)));
    paintSwatches();
}

void HistoryLegend::paintSwatches()
{
    // The pixmap is sized in device pixels: at a ratio of 2, the 26 by 10 swatch has 52 by 20.
    const qreal ratio = devicePixelRatioF();
    for (int i = 0; i < HistoryChart::LineCount; ++i) {
        QPixmap swatch(kSwatch * ratio);
        swatch.setDevicePixelRatio(ratio);
        swatch.fill(Qt::transparent);
        QPainter painter(&swatch);
        painter.setRenderHint(QPainter::Antialiasing);
        // The line's own pen, a little heavier so its dashes read at this size.
        QPen pen = HistoryChart::pen(HistoryChart::Line(i));
        // A cosmetic pen would ignore the painter's scale and come out thinner on dense screens.
        pen.setCosmetic(false);
        pen.setWidthF(2.5);
        pen.setCapStyle(Qt::FlatCap);
        // Dash lengths count in pen widths: 2.0 and 1.5 at width 2.5 make dashes of 5 and gaps of
        // 3.75. The flat cap keeps the dashes from growing into the gaps.
        if (pen.style() != Qt::SolidLine)
            pen.setDashPattern({2.0, 1.5});
        painter.setPen(pen);
        painter.drawLine(QPointF(1, kSwatch.height() / 2.0), QPointF(kSwatch.width() - 1, kSwatch.height() / 2.0));
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        m_toggles[static_cast<std::size_t>(i)]->setIcon(QIcon(swatch));
    }
}

void HistoryLegend::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}
