// zelvora-smc: lists the SMC's keys with their values, reads one key, or runs the thermal console monitor.
#include "plugin/sensors/AbsentSmcDriver.h"
#include "plugin/sensors/HidEventSystem.h"
#include "plugin/sensors/HwmonEventSystem.h"
#include "plugin/sensors/SmcFlat.h"
#include "plugin/sensors/SmcPrint.h"
#include "plugin/sensors/ThermalHid.h"
#include "sim/sensors/SimulatedMac.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace
{

const char kUsage[] =
    "usage: zelvora-smc [--simulate] [--key KEY | --monitor [--count N] [--interval-ms MS]]\n"
    "  (no option)   list every SMC key with its type and value\n"
    "  --key KEY     print one key (four characters)\n"
    "  --monitor     print the thermal sensors' names, then their values every interval\n"
    "                (on Linux the hwmon temperature inputs)\n"
    "  --count N     stop the monitor after N rounds (default: run until interrupted)\n"
    "  --interval-ms MS  time between monitor rounds (default 1000)\n"
    "  --simulate    use a simulated Mac instead of this machine's hardware\n"
    "  --help        print this text\n";

// What the command line asked for, filled by parse and read by main. The defaults describe a run
// without arguments: this machine's hardware, no monitor, and an empty key, which main takes as
// the request to list them all.
struct Options {
    bool help = false;
    bool simulate = false;
    bool monitor = false;
    std::string key;
    // Negative means no limit. parseCount rejects negative numbers, so "--count -1" is refused and
    // leaving the option out is the way to get an endless monitor.
    int count = -1;
    int intervalMs = 1000;
};

// Accepts a non-negative decimal number with nothing around it. from_chars skips no blanks and
// takes no plus sign, so " 5" and "+5" fail at the first character, "12x" fails because end stops
// before the x, and a number too large for int comes back as an error. out keeps its old value on
// failure.
bool parseCount(std::string_view text, int &out)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return false;
    out = value;
    return true;
}

// Returns false (after printing why) when the arguments make no sense.
bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Guards the ++i below: an option that needs a value but stands last matches none of its
        // branches and ends in the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--monitor") {
            options.monitor = true;
        } else if (arg == "--key" && hasValue) {
            options.key = argv[++i];
            if (options.key.size() != 4) {
                std::fprintf(stderr, "zelvora-smc: a key has exactly four characters: %s\n",
                             options.key.c_str());
                return false;
            }
        } else if (arg == "--count" && hasValue) {
            if (!parseCount(argv[++i], options.count)) {
                std::fprintf(stderr, "zelvora-smc: --count needs a whole number of rounds\n");
                return false;
            }
        } else if (arg == "--interval-ms" && hasValue) {
            if (!parseCount(argv[++i], options.intervalMs)) {
                std::fprintf(stderr, "zelvora-smc: --interval-ms needs a whole number of milliseconds\n");
                return false;
            }
        } else {
            std::fputs(kUsage, stderr);
            return false;
        }
    }
    return true;
}

// Reads up to four leading bytes as one number, most significant first. The two bytes 01 2C give 1
// << 8 | 0x2C = 300; a longer value counts with its first four bytes, and a dataSize of 0 gives 0.
std::uint32_t bigEndian(const SMCValue &value)
{
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(value.dataSize, 4); ++i)
        total = total << 8 | value.bytes[i];
    return total;
}

// Returns 0 or 1, which serves both as an exit status and as the amount listKeys adds to its
// failure count.
int printKey(const char *key, SmcConnection conn)
{
    SMCValue value;
    const IOReturn result = SMCReadKey2(key, &value, conn);
    if (result != kIOReturnSuccess) {
        std::printf("Error: SMCReadKey2(%s) = %08x\n", key, static_cast<unsigned>(result));
        return 1;
    }
    printVal(value);
    return 0;
}

// Reads the number of keys from "#KEY", then turns each index into a key name and prints that key
// through printKey. A failing index or key is counted and the walk goes on, so it costs its own
// line and not the rest of the list; the exit status is then 1.
int listKeys(SmcConnection conn)
{
    SMCValue count;
    IOReturn result = SMCReadKey2("#KEY", &count, conn);
    if (result != kIOReturnSuccess) {
        std::printf("Error: SMCReadKey2(#KEY) = %08x\n", static_cast<unsigned>(result));
        return 1;
    }
    const std::uint32_t keys = bigEndian(count);
    int failures = 0;
    for (std::uint32_t i = 0; i < keys; ++i) {
        SMCParamStruct input{};
        SMCParamStruct output{};
        input.data8 = SMCParamStruct::kSMCGetKeyFromIndex;
        input.data32 = i;
        result = SMCCall2(SMCParamStruct::kSMCHandleYPCEvent, &input, &output, conn);
        // Two levels have to succeed, the call itself and the SMC's own verdict in output.result,
        // before output.key may be used.
        if (result != kIOReturnSuccess || output.result != SMCParamStruct::kSMCSuccess) {
            std::printf("Error: key at index %u = %08x/%u\n", i, static_cast<unsigned>(result),
                        output.result);
            ++failures;
            continue;
        }
        char key[5];
        _ultostr(key, output.key);
        failures += printKey(key, conn);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options))
        return 2;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    SimulatedSmcDriver simulatedSmc;
    SimulatedHidEventSystem simulatedHid;
    AbsentSmcDriver absentSmc;
#if defined(__linux__)
    // Linux has no HID event service; its hwmon sensors stand in for the monitor.
    HwmonEventSystem platformHid("/sys");
#else
    AbsentHidEventSystem platformHid;
#endif
    if (options.simulate) {
        SimulatedMac::fillIntelSmc(simulatedSmc);
        SimulatedMac::fillAppleEventSystem(simulatedHid);
    }
    // The cast names the shared base, so the other operand converts to it and the reference binds
    // to the chosen object itself.
    SmcDriver &smc = options.simulate ? static_cast<SmcDriver &>(simulatedSmc) : absentSmc;
    HidEventSystem &hid = options.simulate ? static_cast<HidEventSystem &>(simulatedHid) : platformHid;

    // Checked before the key options: with --monitor a --key has no effect and the SMC is not
    // opened.
    if (options.monitor) {
        // The sleeper ignores the pause main222 passes in and waits for this interval instead,
        // which is how --interval-ms takes effect.
        const auto interval = std::chrono::milliseconds(options.intervalMs);
        ThermalHid::main222(hid, options.count,
                            [interval](std::chrono::microseconds) { std::this_thread::sleep_for(interval); });
        return 0;
    }

    SmcConnection conn;
    if (SMCOpen(smc, &conn) != kIOReturnSuccess)
        return 1;
    const int status = options.key.empty() ? listKeys(conn) : printKey(options.key.c_str(), conn);
    SMCClose(conn);
    return status;
}
