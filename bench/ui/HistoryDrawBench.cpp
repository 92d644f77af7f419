// The history panel's cost: memory of a full 24-hour history and the time to draw it. Fills the ring with a
// day of 1.5 s samples, then for each zoom (10 min, 1 h, 24 h) times the rebuild of the chart's lines plus a
// full paint of the chart at the panel's size, the median and the worst of `rounds` draws.
//
//   zelvora_history_bench [rounds]   (QT_QPA_PLATFORM=offscreen without a display)
#include "app/core/TemperatureHistory.h"
#include "app/ui/charts/HistoryChart.h"
#include "bench/ui/ProcessRss.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    const long rssBefore = processRssKb();
    auto history = std::make_unique<TemperatureHistory>();
    const long rssEmpty = processRssKb();
    const std::int64_t t0 = 1'800'000'000'000;
    for (std::size_t i = 0; i < TemperatureHistory::kCapacity * 2; ++i) { // twice round the ring
        HistorySample s;
        s.time = t0 + std::int64_t(i) * TemperatureHistory::kTickMs;
        const double phase = double(i) / 400.0;
        s.cpuTemp = float(55 + 25 * std::sin(phase) + double(i % 7));
        s.envTemp = std::int16_t(24 + (i / 9600) % 3);
        s.hotTemp = std::int16_t(28 + 3 * std::sin(phase / 3));
        s.leftPanelTemp = std::int16_t(18 + 4 * std::sin(phase));
        s.rightPanelTemp = std::int16_t(19 + 4 * std::sin(phase + 0.3));
        s.panelTemp = s.leftPanelTemp;
        s.waterPower = std::uint8_t(40 + i % 20);
        s.fanPower = std::uint8_t(45 + i % 15);
        s.power = float(i) / 1000.0f;
        s.mode = 4;
        history->add(s);
    }
    const long rssFull = processRssKb();
    std::printf("history: %zu samples of %zu bytes, %zu bytes held (%.2f MiB); RSS %ld kB before, %ld kB "
                "empty ring, %ld kB after two days of adds\n",
                history->size(), sizeof(HistorySample), history->memoryBytes(),
                double(history->memoryBytes()) / (1024.0 * 1024.0), rssBefore, rssEmpty, rssFull);
    const QByteArray file = history->serialize();
    std::printf("history file: %lld bytes for 24 h\n", static_cast<long long>(file.size()));

    HistoryChart chart(*history);
    chart.resize(816, 470); // the panel's chart in the 840 x 720 window
    chart.show();
    QApplication::processEvents();
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);

    for (const std::int64_t span : {600'000LL, 3'600'000LL, 86'400'000LL}) {
        std::vector<double> ms;
        std::vector<double> rebuildMs;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer timer;
            timer.start();
            chart.setSpan(span);
            rebuildMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            QPainter painter(&image);
            chart.render(&painter);
            painter.end();
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(rebuildMs.begin(), rebuildMs.end());
        std::printf(
            "draw %5lld min: median %.1f ms (lines %.1f ms), worst %.1f ms over %d draws (%lld points "
            "per line)\n",
            static_cast<long long>(span / 60'000), ms[ms.size() / 2], rebuildMs[rebuildMs.size() / 2],
            ms.back(), rounds, static_cast<long long>(chart.series(HistoryChart::Cpu)->count()));
    }
    std::printf("RSS after drawing: %ld kB\n", processRssKb());
    return 0;
}
