/*
 * Times two pieces of protocol code: decoding one status frame, and one step of the automatic
 * controller at a fixed CPU temperature. Both work on the shared Global, so each benchmark resets
 * it and sets the fields it needs before its loop, which keeps the result independent of the order
 * they run in.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/core/EventBus.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/protocol/AutoModeController.h"
#include "app/protocol/Const.h"
#include "app/protocol/ModeSwitcher.h"
#include "app/protocol/StatusDecoder.h"

namespace
{

// Lines and commands go nowhere, so the figures are the protocol code's own cost (look-up, decoding,
// text building), not that of a console or a radio.
UnitLink noOpLink()
{
    return UnitLink{[](const std::string &text) { benchmark::DoNotOptimize(text.data()); },
                    [](const std::string &line) { benchmark::DoNotOptimize(line.data()); }};
}

void decodeStatusReport(benchmark::State &state)
{
    LogUtil::setSink([](const std::string &line) { benchmark::DoNotOptimize(line.data()); });
    Global::resetForTests();
    Global &global = Global::instance();
    global.fan.firmwareVersion1 = 7.5;
    EventBus bus;
    StatusDecoder decoder(global, bus, noOpLink());
    const std::vector<int> frame{0xc0, 0x00, 0x03, 0x04, 0x1e, 0x1f, 0x00, 0x00,
                                 0x18, 0x1b, 0x00, 0x00, 0x00, 0x3c, 0x2d};
    for (auto _ : state) {
        decoder.decode(frame);
        benchmark::DoNotOptimize(global.fan.fanPower);
    }
    // The sink is shared by the whole process, so this one is not left in place for whatever runs
    // next.
    LogUtil::setSink({});
}
BENCHMARK(decodeStatusReport);

void newFanAutoSettingFanStep(benchmark::State &state)
{
    Global::resetForTests();
    Global &global = Global::instance();
    // automaticTable maps index 0 to the difference table.
    global.config.modeIndex = 0;
    global.config.schemeIndex = 1;
    global.config.waterScheme = 0;
    global.config.fanScheme = 1;
    Const tables;
    ModeSwitcher switcher(global, noOpLink());
    AutoModeController controller(global, tables, switcher, noOpLink());
    double cpuTemp = 55.0;
    for (auto _ : state) {
        // Makes the compiler treat cpuTemp as possibly changed, so it cannot fold the constant
        // 55.0 into the call.
        benchmark::DoNotOptimize(cpuTemp);
        controller.newFanAutoSettingFan(cpuTemp);
    }
}
BENCHMARK(newFanAutoSettingFanStep);

} // namespace

BENCHMARK_MAIN();
