// Cost of the charts following the status: one TemperChangeEvent per step (the supervisor fires one every
// 1.5 s), each rebuilding the shown temperature charts and letting the event loop paint. Reports the CPU
// time per rebuild and the resident memory before and after, over 10,000 rebuilds by default.
//
//   zelvora_chart_rebuild_bench [rebuilds] [paint]   (QT_QPA_PLATFORM=offscreen without a display)
//   "paint" also repaints the window after every rebuild.
#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/ui/charts/TemperatureDifferenceLineChart.h"
#include "app/ui/charts/TemperatureLineChart.h"
#include "bench/ui/ProcessRss.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <string>

namespace
{

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

QWidget *g_paintEach = nullptr;

void step(int i)
{
    Fan &fan = Global::instance().fan;
    // A CPU temperature that wanders over the whole range, a plate temperature that follows.
    fan.cpuTemp = 35.0 + (i % 60) * 0.75;
    fan.panelTemp = 15 + (i % 12);
    eventBus().fire(TemperChangeEvent{});
    QCoreApplication::processEvents();
    if (g_paintEach)
        g_paintEach->repaint(); // the worst case: every rebuild also painted at once
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rebuilds = argc > 1 ? std::stoi(argv[1]) : 10000;
    const bool paintEach = argc > 2 && std::string(argv[2]) == "paint";

    Global::instance().fan.envTemp = 28;
    QWidget window;
    window.resize(840, 640);
    auto *layout = new QVBoxLayout(&window);
    const std::vector<int> steps{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    auto *difference = new TemperatureDifferenceLineChart({0, 0, 2, 5, 7, 8, 9, 9, 9, 9}, steps, &window);
    auto *temperature = new TemperatureLineChart({30, 30, 27, 26, 25, 24, 23, 22, 21, 20}, steps, &window);
    layout->addWidget(difference);
    layout->addWidget(temperature);
    window.show();
    QCoreApplication::processEvents();

    if (paintEach)
        g_paintEach = &window;
    // Warm up: caches, glyphs, the first paints.
    for (int i = 0; i < 500; ++i)
        step(i);
    const long rssBefore = processRssKb();
    const double cpuBefore = cpuSeconds();
    long rssAtHalf = 0;
    for (int i = 0; i < rebuilds; ++i) {
        step(i);
        if (i == rebuilds / 2)
            rssAtHalf = processRssKb();
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const long rssAfter = processRssKb();

    std::printf("rebuilds: %d (two charts each, with event processing%s)\n", rebuilds,
                paintEach ? " and a full repaint" : "");
    std::printf("cpu per rebuild step: %.3f ms (per chart %.3f ms)\n", cpu * 1000.0 / rebuilds,
                cpu * 1000.0 / rebuilds / 2);
    std::printf("rss before: %ld kB, at half: %ld kB, after: %ld kB, growth over the second half: %ld kB\n",
                rssBefore, rssAtHalf, rssAfter, rssAfter - rssAtHalf);
    return 0;
}
