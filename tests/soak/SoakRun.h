#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A long run of the whole headless system (plug-in, simulated radio with the emulated units, status menu,
// application and its connection supervisor) on a manual clock, connected in automatic mode to
// "ZelvoraSim-3", with a schedule of faults repeated every simulated hour. It records what the checks of
// the soak test and the soak bench need: the automatic command on every tick the unit was connected and
// reporting, how long each recovery took, and whether what was stored survived.
struct SoakFault {
    enum class Kind {
        LinkDrop,
        WeakSignal,
        SilentUnit,
        WriteErrors,
        RadioOff,
        ConnectUnanswered,
        CpuFailing
    };
    Kind kind;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    // When the unit was connected and reporting again after the fault ended (-1: never within the run).
    std::int64_t recoveredMs = -1;
    // For a silent unit: when the silence watchdog dropped the link (-1: it did not).
    std::int64_t droppedMs = -1;
    std::int64_t lastNotificationBeforeMs = -1;
};

const char *soakFaultName(SoakFault::Kind kind);

struct SoakReport {
    std::int64_t ticks = 0;
    // Ticks that began with the unit connected, reporting and in range; each must send the automatic command.
    std::int64_t controlledTicks = 0;
    std::int64_t autoCommands = 0;
    std::vector<std::int64_t> ticksWithoutAutoCommand; // their times (ms), at most the first 20 kept
    std::int64_t missedAutoCommands = 0;
    std::vector<SoakFault> faults;
    std::int64_t connections = 0;
    std::int64_t disconnections = 0;
    bool storedConfigKept = false;
    bool storedSerialKept = false;
    std::string storedProblem;
};

struct SoakOptions {
    std::int64_t durationMs = 3'600'000;
    std::uint64_t seed = 21;
    // Whether the schedule holds the weak-signal fault.
    bool weakSignal = true;
    // Called at the end of every simulated hour (1, 2, ...), e.g. to measure the heap.
    std::function<void(int hour)> onHour;
};

// The hold-off, the scan spacing, one advertisement, two ticks and the connection itself: the longest a
// recovery may take once a fault is over and the unit can be reached again.
inline constexpr std::int64_t kSoakRecoveryLimitMs = 5000 + 6000 + 1000 + 2 * 1500 + 1000;
// The silence watchdog drops the unit 10 s after its last notification, at the first tick after that.
inline constexpr std::int64_t kSoakSilenceMinMs = 10000;
inline constexpr std::int64_t kSoakSilenceMaxMs = 10000 + 1500 + 100;

// Runs the soak with the application's stores in the current XDG folders (the caller points them at a
// private folder). Must run on a thread with a QCoreApplication.
SoakReport runSoak(const SoakOptions &options);
