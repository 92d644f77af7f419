// The 24-hour soak: the whole headless system on a manual clock with the fault schedule repeated every
// simulated hour. Prints the control, recovery and storage figures and the heap in use (mallinfo2) at the
// end of every hour; the growth between hour 1 and the last hour must stay under 1 MB. Under
// AddressSanitizer, whose allocator glibc cannot see, the heap in use is the sanitizer's count of allocated
// bytes.
//
//   zelvora-soak-bench [HOURS]   (default 24)
#include "tests/soak/SoakRun.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZELVORA_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVORA_ASAN_HEAP 1
#endif
#endif
#ifdef ZELVORA_ASAN_HEAP
// The sanitizer runtime's count of bytes allocated and not yet freed (GCC ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int hours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;

    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());

    std::vector<std::size_t> heap;
    const auto started = std::chrono::steady_clock::now();
    SoakOptions options;
    options.durationMs = static_cast<std::int64_t>(hours) * 3'600'000;
    options.onHour = [&heap, started](int hour) {
#ifdef ZELVORA_ASAN_HEAP
        const std::size_t inUse = __sanitizer_get_current_allocated_bytes();
#else
        malloc_trim(0);
        const std::size_t inUse = mallinfo2().uordblks;
#endif
        heap.push_back(inUse);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("hour %2d: heap in use %zu bytes, %.0f s of wall time\n", hour, inUse, wall);
        std::fflush(stdout);
    };
    const SoakReport report = runSoak(options);

    std::printf("ticks %lld, controlled %lld, automatic commands %lld, controlled ticks without one %lld\n",
                static_cast<long long>(report.ticks), static_cast<long long>(report.controlledTicks),
                static_cast<long long>(report.autoCommands),
                static_cast<long long>(report.missedAutoCommands));
    std::printf("connections %lld, disconnections %lld\n", static_cast<long long>(report.connections),
                static_cast<long long>(report.disconnections));

    bool ok = report.missedAutoCommands == 0 && report.storedConfigKept && report.storedSerialKept;
    std::map<SoakFault::Kind, std::pair<int, std::int64_t>> worst; // count, longest recovery
    for (const SoakFault &f : report.faults) {
        auto &[count, longest] = worst[f.kind];
        ++count;
        const std::int64_t took = f.recoveredMs < 0 ? -1 : f.recoveredMs - f.endMs;
        if (took < 0 || took > kSoakRecoveryLimitMs) {
            ok = false;
            std::printf("  %s at %lld ms: recovery %lld ms\n", soakFaultName(f.kind),
                        static_cast<long long>(f.startMs), static_cast<long long>(took));
        }
        longest = took < 0 ? std::max<std::int64_t>(longest, 1'000'000'000) : std::max(longest, took);
        if (f.kind == SoakFault::Kind::SilentUnit) {
            const std::int64_t silence = f.droppedMs - f.lastNotificationBeforeMs;
            if (f.droppedMs < 0 || silence < kSoakSilenceMinMs || silence > kSoakSilenceMaxMs) {
                ok = false;
                std::printf("  silent unit at %lld ms dropped %lld ms after its last notification\n",
                            static_cast<long long>(f.startMs), static_cast<long long>(silence));
            }
        }
    }
    for (const auto &[kind, figures] : worst)
        std::printf("fault %-20s x%d, longest recovery %lld ms (limit %lld ms)\n", soakFaultName(kind),
                    figures.first, static_cast<long long>(figures.second),
                    static_cast<long long>(kSoakRecoveryLimitMs));
    std::printf("stored configuration kept: %s, serial number kept: %s %s\n",
                report.storedConfigKept ? "yes" : "no", report.storedSerialKept ? "yes" : "no",
                report.storedProblem.c_str());
    if (heap.size() >= 2) {
        const long long growth = static_cast<long long>(heap.back()) - static_cast<long long>(heap.front());
        std::printf("heap growth from hour 1 to hour %zu: %lld bytes (limit 1048576)\n", heap.size(), growth);
        ok = ok && growth < 1'048'576;
    }
    std::printf("soak %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
