#include "app/ui/components/BottomBar.h"

#include "app/unit/Fan.h"
#include "app/core/Global.h"
#include "app/core/Util.h"
#include "app/i18n/MyLocalizations.h"
#include "app/models/CondensationWarning.h"
#include "app/protocol/CondensationGuard.h"
#include "app/ui/components/AppStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>

namespace
{

constexpr std::array<const char *, BottomBar::kCells> kLabels = {"左冷凌板", "右冷凌板", "环境温度", "水温",
                                                                 "风扇功率", "水泵功率", "CPU温度"};

// A small rising line, the history button's icon, drawn in the strip's text colour.
QIcon historyIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppStyle::kStripIcon, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF{{3, 26}, {11, 16}, {18, 21}, {29, 6}});
    painter.setPen(QPen(AppStyle::kStripIcon, 2));
    painter.drawLine(QPointF(2, 30), QPointF(30, 30));
    return QIcon(pixmap);
}

} // namespace

BottomBar::BottomBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bottomBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kGap, 0, kGap, 0);
    row->setSpacing(0);
    for (int i = 0; i < kCells; ++i) {
        auto *cell = new QLabel(this);
        cell->setObjectName(QStringLiteral("bottomBar.cell%1").arg(i));
        // Equal widths whatever the texts: every cell may shrink below its text and grows alike.
        cell->setMinimumWidth(1);
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Long labels (English) break at their spaces instead of being cut off.
        cell->setWordWrap(true);
        cell->setAlignment(Qt::AlignCenter);
        cell->installEventFilter(this);
        row->addWidget(cell, 1);
        m_cells[static_cast<std::size_t>(i)] = cell;
    }
    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("bottomBar.condensation"));
    m_warning->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_warning->setAlignment(Qt::AlignCenter);
    m_warning->setProperty("role", QStringLiteral("condensationWarning"));
    m_warning->hide();
    row->addWidget(m_warning, 0);
    m_mode = new QLabel(this);
    m_mode->setObjectName(QStringLiteral("bottomBar.mode"));
    m_mode->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_mode, 0);
    m_history = new QToolButton(this);
    m_history->setObjectName(QStringLiteral("bottomBar.history"));
    m_history->setIcon(historyIcon());
    m_history->setAutoRaise(true);
    connect(m_history, &QToolButton::clicked, this, &BottomBar::historyRequested);
    row->addWidget(m_history, 0);
    refresh();
}

std::array<QString, BottomBar::kCells> BottomBar::cellTexts(const Fan &fan)
{
    const std::array<QString, kCells> values = {
        QString::number(fan.letftPanelTemp),
        QString::number(fan.rightPanelTemp),
        QString::number(fan.envTemp),
        QString::number(fan.hotTemp),
        QString::number(fan.fanPower),
        QString::number(fan.waterPower),
        // No reading is not 0 °C: a dash, and the note the status menu shows goes into the cell's tool tip.
        fan.cpuTemp ? QString::fromStdString(Util::doubleToText(*fan.cpuTemp)) : QString(kNoValue),
    };
    std::array<QString, kCells> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = i18n::qtr(kLabels[i]) + QLatin1Char(' ') + values[i];
    }
    return texts;
}

void BottomBar::refresh()
{
    const Fan &fan = Global::instance().fan;
    const auto texts = cellTexts(fan);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (m_cells[i]->text() != texts[i]) {
            m_cells[i]->setText(texts[i]);
            fitCell(m_cells[i]);
        }
    }
    QLabel *cpu = m_cells[kCpuCell];
    const std::string note = Util::cpuNote(fan);
    const QString noteText = note.empty() ? QString() : i18n::qtr(note.c_str());
    cpu->setToolTip(noteText);
    cpu->setAccessibleDescription(noteText);
    m_mode->setText(i18n::qtr(Util::getModeName(fan)));
    // The cell names the risk and the dew point; its tool tip says which temperature that is.
    const Config &config = Global::instance().config;
    const bool atRisk = CondensationGuard::plateAtRisk(fan, config);
    if (atRisk) {
        const double dew = CondensationGuard::ambientDewPoint(fan, config).value_or(0.0);
        m_warning->setText(i18n::qtr("凝露风险") + QLatin1Char(' ') + QString::number(dew, 'f', 1) +
                           QStringLiteral("℃"));
        m_warning->setToolTip(condensationWarning(fan, config));
    }
    m_warning->setVisible(atRisk);
    m_history->setAccessibleName(i18n::qtr("历史曲线"));
    m_history->setToolTip(i18n::qtr("历史曲线"));
}

QString BottomBar::warningText() const
{
    return m_warning->isHidden() ? QString() : m_warning->text();
}

QString BottomBar::cellText(int index) const
{
    return m_cells.at(static_cast<std::size_t>(index))->text();
}

QString BottomBar::cpuNoteText() const
{
    return m_cells[kCpuCell]->toolTip();
}

QString BottomBar::modeText() const
{
    return m_mode->text();
}

bool BottomBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (auto *cell = qobject_cast<QLabel *>(watched)) {
            fitCell(cell);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BottomBar::fitCell(QLabel *cell)
{
    // Word wrap cannot break a single word: one wider than the cell (English "temperature" while the
    // condensation warning narrows the cells) would run into its neighbours, so the cell's font shrinks
    // until its widest word fits.
    QFont font = this->font();
    const int room = cell->contentsRect().width();
    const QStringList words = cell->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto widest = [&words](const QFont &f) {
        const QFontMetricsF metrics(f);
        qreal width = 0;
        for (const QString &word : words) {
            width = qMax(width, metrics.horizontalAdvance(word));
        }
        return width;
    };
    // Pixel sizes step by one pixel, point sizes by half a point, down to the smallest legible size.
    const bool pixels = font.pixelSize() > 0;
    while (room > 0 && widest(font) > room) {
        if (pixels) {
            if (font.pixelSize() <= kSmallestFontPx) {
                break;
            }
            font.setPixelSize(font.pixelSize() - 1);
        } else {
            if (font.pointSizeF() <= kSmallestFontPx * 0.75) {
                break;
            }
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
    }
    if (cell->font() != font) {
        cell->setFont(font);
    }
}

void BottomBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    m_events = eventBus().listen([this](const Event &e) {
        if (std::holds_alternative<UpdateBottomBarEvent>(e)) {
            refresh();
        }
    });
}

void BottomBar::hideEvent(QHideEvent *event)
{
    m_events.cancel();
    QWidget::hideEvent(event);
}

void BottomBar::paintEvent(QPaintEvent *)
{
    // Lets the style sheet draw the band behind the cells.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
