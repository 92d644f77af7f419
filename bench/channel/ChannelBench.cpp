// Codec and call round-trip costs of the method-channel library.
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace channel;

namespace
{

// A status map as the application sends it to the status menu every tick (14 keys).
Value statusMap()
{
    return ValueMap{{"version", 3},           {"panelTemp", 21.5},      {"mode", 4},        {"docTemp", 18},
                    {"movieTemp", 20},        {"experTemp", 22},        {"envTemp", 30.25}, {"hotTemp", 35.5},
                    {"letftPanelTemp", 14.5}, {"rightPanelTemp", 15.0}, {"power", 99.865},  {"lastMode", 4},
                    {"cpuTemp", 55.0},        {"modeName", "自动模式"}};
}

void BM_EncodeDecodeStatusMap(benchmark::State &state)
{
    // Built once outside the loop, so only encoding and decoding are timed.
    const Value v = statusMap();
    for (auto _ : state) {
        Bytes b = StandardCodec::encode(v);
        auto d = StandardCodec::decode(b);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_EncodeDecodeStatusMap);

// Times a call from the app end to the native end and its reply, with both ends in this process.
// The handler answers at once with a constant, so the figure is the cost of the channel and the
// event loop.
void BM_CallRoundTrip(benchmark::State &state)
{
    MessageLink link;
    MethodChannel app(link.appEnd(), "local");
    MethodChannel native(link.nativeEnd(), "local");
    native.setMethodCallHandler([](const MethodCall &, MethodResult result) { result.success(47.5); });
    for (auto _ : state) {
        bool done = false;
        app.invokeMethod("cpuTemper", {}, [&](const MethodReply &r) {
            benchmark::DoNotOptimize(r);
            done = true;
        });
        // Runs the event loop until the reply callback has set done. Leaving earlier would let a
        // late reply write to a variable of a finished iteration.
        while (!done) {
            QCoreApplication::processEvents();
        }
    }
}
BENCHMARK(BM_CallRoundTrip);

} // namespace

int main(int argc, char **argv)
{
    // Created before the benchmarks run because BM_CallRoundTrip processes this application's
    // events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
