#include "app/ui/components/BottomBar.h"

#include "app/unit/Fan.h"
#include "app/core/Global.h"
#include "app/core/Util.h"
#include "app/i18n/MyLocalizations.h"
#include "app/models/CondensationWarning.h"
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
// The cells' own labels: the same texts in Chinese, shorter ones where the full names do not fit a seventh of
// the strip (English); the full names stay the cells' accessible names.
constexpr std::array<const char *, BottomBar::kCells> kStripLabels = {
    "状态栏:左冷凌板", "状态栏:右冷凌板", "状态栏:环境温度", "状态栏:水温",
    "状态栏:风扇功率", "状态栏:水泵功率", "状态栏:CPU温度"};

QString stripLabel(std::size_t i)
{
    const QString label = i18n::qtr(kStripLabels[i]);
    // Without string tables a key comes back unchanged: the full name then.
    return label == QString::fromUtf8(kStripLabels[i]) ? i18n::qtr(kLabels[i]) : label;
}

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
        // One line, or the label above the value where that does not fit (fitCell); never wrapped elsewhere.
        cell->setWordWrap(false);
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
    // A value the unit has not reported is no reading either: a dash, not the record's default 0.
    const auto value = [](bool reported, int v) { return reported ? QString::number(v) : QString(kNoValue); };
    const Fan::Reported &reported = fan.reported;
    const std::array<QString, kCells> values = {
        value(reported.plates, fan.letftPanelTemp),
        value(reported.plates, fan.rightPanelTemp),
        value(reported.ambientAndWater, fan.envTemp),
        value(reported.ambientAndWater, fan.hotTemp),
        value(reported.powers, fan.fanPower),
        value(reported.powers, fan.waterPower),
        // No reading is not 0 °C: a dash, and the note the status menu shows goes into the cell's tool tip.
        fan.cpuTemp ? QString::fromStdString(Util::doubleToText(*fan.cpuTemp)) : QString(kNoValue),
    };
    std::array<QString, kCells> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = stripLabel(i) + QLatin1Char(' ') + values[i];
    }
    return texts;
}

std::array<QString, BottomBar::kCells> BottomBar::spokenTexts(const Fan &fan)
{
    std::array<QString, kCells> texts = cellTexts(fan);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QString value = texts[i].mid(stripLabel(i).size() + 1);
        texts[i] = i18n::qtr(kLabels[i]) + QLatin1Char(' ') + value;
    }
    return texts;
}

void BottomBar::refresh()
{
    const Fan &fan = Global::instance().fan;
    const auto texts = cellTexts(fan);
    const auto spoken = spokenTexts(fan);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        m_cells[i]->setAccessibleName(spoken[i]);
        if (m_cells[i]->property(kTextProperty).toString() != texts[i]) {
            m_cells[i]->setProperty(kTextProperty, texts[i]);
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
    const QString warning = condensationCellText(fan, config);
    if (!warning.isEmpty()) {
        m_warning->setText(warning);
        m_warning->setToolTip(condensationWarning(fan, config));
    }
    m_warning->setVisible(!warning.isEmpty());
    m_history->setAccessibleName(i18n::qtr("历史曲线"));
    m_history->setToolTip(i18n::qtr("历史曲线"));
}

QString BottomBar::warningText() const
{
    return m_warning->isHidden() ? QString() : m_warning->text();
}

QString BottomBar::cellText(int index) const
{
    return m_cells.at(static_cast<std::size_t>(index))->property(kTextProperty).toString();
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
    // The text goes on one line where it fits; else the label above the value. Either way the font shrinks
    // from the strip's until every line fits the cell, so nothing wraps at random or runs into the next cell.
    const QString text = cell->property(kTextProperty).toString();
    const int split = text.lastIndexOf(QLatin1Char(' '));
    const QString stacked = split < 0 ? text : text.left(split) + QLatin1Char('\n') + text.mid(split + 1);
    const int room = cell->contentsRect().width();
    const auto widest = [](const QFont &f, const QString &lines) {
        const QFontMetricsF metrics(f);
        qreal width = 0;
        for (const QString &line : lines.split(QLatin1Char('\n'))) {
            width = qMax(width, metrics.horizontalAdvance(line));
        }
        return width;
    };
    const int height = cell->contentsRect().height();
    const auto tooBig = [&](const QFont &f, const QString &lines) {
        const qreal tall = QFontMetricsF(f).height() * (lines.count(QLatin1Char('\n')) + 1);
        return widest(f, lines) > room || (height > 0 && tall > height + 1);
    };
    QFont font = this->font();
    QString shown = text;
    if (room > 0 && widest(font, text) > room) {
        shown = stacked;
    }
    // Pixel sizes step by one pixel, point sizes by half a point, down to the smallest legible size.
    const bool pixels = font.pixelSize() > 0;
    while (room > 0 && tooBig(font, shown)) {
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
    if (cell->text() != shown) {
        cell->setText(shown);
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
