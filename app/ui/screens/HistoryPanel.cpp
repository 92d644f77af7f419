/*
 * Draws a borrowed TemperatureHistory as a chart and exports the shown span of it. A zoom choice
 * stores its index, sets the chart's span and ends in refresh(), which rebuilds the chart and
 * rewrites the export button and status line. Temperature and language events arrive through one
 * bus subscription and end there too. The export reads the same zoom index, so the file covers the
 * span on screen. The history is held by reference and must outlive the panel.
 */
#include "app/ui/screens/HistoryPanel.h"
#include "app/ui/components/ReturnButton.h"

#include "app/core/TemperatureHistory.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/HistoryChart.h"
#include "app/ui/widgets/HistoryLegend.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The Chinese titles are also the translation keys. Both arrays run parallel to kSpansMs, so a new
// or reordered zoom step has to change all three together.
constexpr std::array<const char *, 3> kZoomTitles{"10分钟", "1小时", "24小时"};
constexpr std::array<const char *, 3> kZoomNames{"history.zoom10m", "history.zoom1h", "history.zoom24h"};
} // namespace

HistoryPanel::HistoryPanel(const TemperatureHistory &history, QWidget *parent)
    : QWidget(parent), m_history(history)
{
    setObjectName(QStringLiteral("historyPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("history.title"));
    m_title->setProperty("role", QStringLiteral("tileTitle"));
    bar->addWidget(m_title);
    bar->addStretch(1);
    // A button group is exclusive by default: checking one zoom button unchecks the previous one,
    // which is why zoom() has no unchecking of its own.
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < int(m_zoom.size()); ++i) {
        auto *button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(kZoomNames[static_cast<std::size_t>(i)]));
        button->setCheckable(true);
        button->setProperty("role", QStringLiteral("zoomButton"));
        group->addButton(button, i);
        bar->addWidget(button);
        m_zoom[static_cast<std::size_t>(i)] = button;
        // clicked is not emitted by setChecked(), so zoom() can check its button without calling
        // itself again.
        connect(button, &QPushButton::clicked, this, [this, i] { zoom(i); });
    }
    m_export = new QPushButton(this);
    m_export->setObjectName(QStringLiteral("history.export"));
    m_export->setProperty("role", QStringLiteral("zoomButton"));
    connect(m_export, &QPushButton::clicked, this, [this] { chooseExportFile(); });
    bar->addSpacing(12);
    bar->addWidget(m_export);
    column->addLayout(bar);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("history.status"));
    m_status->setProperty("role", QStringLiteral("tileSubtitle"));
    column->addWidget(m_status);

    m_chart = new HistoryChart(history, this);
    m_legend = new HistoryLegend(m_chart, this);
    column->addWidget(m_legend);
    column->addWidget(m_chart, 1);
    // Room for the floating return button under the chart.
    column->addSpacing(ReturnButton::kSize / 2);

    m_back = new ReturnButton(this);
    m_back->setObjectName(QStringLiteral("history.return"));

    m_events = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<TemperChangeEvent>(event)) {
            // Ticks are skipped while the panel is hidden, which saves rebuilding a chart nobody
            // sees. A language change is handled even then, and needs refresh() as well because
            // the status text is translated there.
            if (isVisible()) {
                refresh();
            }
        } else if (std::holds_alternative<LangChangeEvent>(event)) {
            retranslate();
            refresh();
        }
    });
    retranslate();
    // Comes last because zoom() touches the buttons, chart, export button and status label, all of
    // which must exist by now. The initial index 1 selects the one-hour span.
    zoom(m_zoomIndex);
}

void HistoryPanel::retranslate()
{
    m_title->setText(i18n::qtr("历史曲线"));
    for (std::size_t i = 0; i < m_zoom.size(); ++i) {
        m_zoom[i]->setText(i18n::qtr(kZoomTitles[i]));
    }
    m_export->setText(i18n::qtr("导出CSV"));
    m_back->setAccessibleName(i18n::qtr("返回"));
    if (m_legend)
        m_legend->retranslate();
}

void HistoryPanel::zoom(int index)
{
    // Out-of-range requests land on the nearest step, -1 on 0 and 7 on 2, so the array accesses
    // below stay in bounds.
    m_zoomIndex = std::clamp(index, 0, int(kSpansMs.size()) - 1);
    m_zoom[static_cast<std::size_t>(m_zoomIndex)]->setChecked(true);
    m_chart->setSpan(kSpansMs[static_cast<std::size_t>(m_zoomIndex)]);
    refresh();
}

void HistoryPanel::refresh()
{
    m_chart->rebuild();
    m_export->setEnabled(m_history.size() > 0);
    // The note of the last export is written again on each refresh, so a tick does not wipe the
    // result while there is data.
    m_status->setText(m_history.size() == 0 ? i18n::qtr("暂无数据") : m_exportNote);
}

void HistoryPanel::chooseExportFile()
{
    // Not modal in the event-loop sense: the dialog reports its choice through a signal.
    auto *dialog =
        new QFileDialog(this, i18n::qtr("导出CSV"), QDir::homePath(), QStringLiteral("CSV (*.csv)"));
    dialog->setObjectName(QStringLiteral("history.exportDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->selectFile(QStringLiteral("zelvora-history.csv"));
    // The panel is the dialog's parent, so without this each closed dialog would stay in memory
    // until the panel goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) { exportCsv(path); });
    dialog->open();
}

bool HistoryPanel::exportCsv(const QString &path)
{
    // The span counts back from the newest sample, not from the clock. With the newest at 5000000
    // ms and the 10-minute zoom, the bound given to toCsv() is 4400000.
    const std::int64_t newest = m_history.size() > 0 ? m_history.at(m_history.size() - 1).time : 0;
    const std::string csv = m_history.toCsv(newest - kSpansMs[static_cast<std::size_t>(m_zoomIndex)]);
    // QSaveFile writes to a temporary file and replaces the target in commit(). The && chain
    // reaches commit() only after a complete write, so a failed export leaves an existing file as
    // it was.
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(csv.data(), qint64(csv.size())) == qint64(csv.size()) && file.commit();
    m_exportNote = ok ? QDir::toNativeSeparators(path) : file.errorString();
    m_status->setText(m_exportNote);
    return ok;
}
