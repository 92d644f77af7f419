#include "app/ui/components/BottomBar.h"

#include "app/core/Fan.h"
#include "app/core/Global.h"
#include "app/core/Util.h"
#include "app/i18n/MyLocalizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>

namespace
{

constexpr std::array<const char *, BottomBar::kCells> kLabels = {"左冷凌板", "右冷凌板", "环境温度", "水温",
                                                                 "风扇功率", "水泵功率", "CPU温度"};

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
        row->addWidget(cell, 1);
        m_cells[static_cast<std::size_t>(i)] = cell;
    }
    m_mode = new QLabel(this);
    m_mode->setObjectName(QStringLiteral("bottomBar.mode"));
    m_mode->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_mode, 0);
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
        QString::fromStdString(Util::doubleToText(fan.cpuTemp.value_or(0.0))),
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
        m_cells[i]->setText(texts[i]);
    }
    m_mode->setText(i18n::qtr(Util::getModeName(fan)));
}

QString BottomBar::cellText(int index) const
{
    return m_cells.at(static_cast<std::size_t>(index))->text();
}

QString BottomBar::modeText() const
{
    return m_mode->text();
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
