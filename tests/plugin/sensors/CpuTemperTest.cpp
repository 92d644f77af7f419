/*
 * Checks how a processor's brand string decides which source supplies the CPU temperature, with a
 * simulated SMC driver and a simulated HID event system in place of hardware. The parameterised
 * cases pass a brand to CpuTemper and compare its reply, the log lines it causes and which of the
 * two simulations was asked. Further tests cover the text made from the first thermal service,
 * opening the SMC according to the brand, and the ThermalHid readers with their monitor loop. Log
 * lines arrive through the one static sink of SystemLog, so two captures must not overlap in time.
 */
#include "plugin/host/SystemLog.h"
#include "plugin/sensors/CpuTemper.h"
#include "plugin/sensors/ThermalHid.h"
#include "plugin/sensors/temp_sensor.h"
#include "sim/sensors/SimulatedHidEventSystem.h"
#include "sim/sensors/SimulatedSmcDriver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Collects log lines while it is alive. The sink keeps a pointer to this object, so the object
// must stay where it is until the destructor has unhooked it; without that step a later log line
// would be pushed into a dead vector.
class LogCapture
{
public:
    LogCapture()
    {
        SystemLog::setSink([this](const std::string &line) { lines.push_back(line); });
    }
    // Installs an empty function rather than putting back whatever sink was there before, so the
    // end of an inner capture would also silence an outer one.
    ~LogCapture() { SystemLog::setSink({}); }

    std::vector<std::string> lines;
};

// Runs the callback on an in-memory stream and returns everything it wrote, which lets the tests
// compare printed output as a string.
std::string echoed(const std::function<void(std::FILE *)> &print)
{
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buffer, &size);
    print(out);
    // open_memstream brings buffer and size up to date on a flush or close, so the stream has to
    // be closed before the text is built from them.
    std::fclose(out);
    std::string text(buffer, size);
    // The buffer was allocated by open_memstream and belongs to the caller, and closing the stream
    // does not release it.
    std::free(buffer);
    return text;
}

struct DispatchCase {
    const char *name;
    const char *brand;
    void (*arrangeSmc)(SimulatedSmcDriver &); // after the table holds TC0F = 0x3A 0x80
    bool openSmc;
    // An empty entry adds a service that has no temperature to report, which is not the same as
    // having no service at all.
    std::vector<std::optional<double>> thermal; // one HID thermal service per entry
    double reply;
    // Compared as a whole, so an extra line or a different order fails the case just as a missing
    // line does.
    std::vector<std::string> log;
    // True as soon as one request reaches the simulated driver, even a refused one:
    // intelNeverOpened expects true although its call fails.
    bool smcAsked;
    bool hidAsked;
};

class CpuTemperDispatchTest : public ::testing::TestWithParam<DispatchCase>
{
};

TEST_P(CpuTemperDispatchTest, RepliesFromTheBrandsSource)
{
    const DispatchCase &c = GetParam();
    SimulatedSmcDriver smc;
    // 0x3A is 58 and 0x80 would add a half, yet intelOk expects 58.0, because the fraction byte is
    // not used.
    smc.setKey("TC0F", DataTypes::SP78, {0x3A, 0x80});
    c.arrangeSmc(smc);
    SMCKit kit(smc);
    if (c.openSmc)
        kit.open();
    SimulatedHidEventSystem hid;
    for (const auto &value : c.thermal)
        hid.addThermal("sensor", value);
    // A current sensor must never be taken for a temperature.
    hid.addService({{ThermalHid::kPowerUsagePage, ThermalHid::kCurrentUsage},
                    "ibus",
                    {{ThermalHid::kPowerEvent, 99.0}}});

    // Capturing starts before CpuTemper is built, so a line logged by its constructor would be
    // seen too.
    LogCapture log;
    CpuTemper source(c.brand, kit, hid, nullptr);
    // For rows with a logged SMC error and no Apple brand, the reply is 0.0; no exception may
    // leave readCelsius.
    EXPECT_DOUBLE_EQ(source.readCelsius(), c.reply);
    EXPECT_EQ(log.lines, c.log);
    EXPECT_EQ(!smc.requests().empty(), c.smcAsked);
    EXPECT_EQ(!hid.matchings().empty(), c.hidAsked);
    // The numbers are written out so that the check does not lean on the constants in ThermalHid.
    // Each query must be for this one pair, so asking for the current group as well would fail
    // here.
    for (const HidMatching &m : hid.matchings())
        EXPECT_EQ(m, (HidMatching{0xFF00, 5}));
}

void nothing(SimulatedSmcDriver &) {}

// SMC failures reply 0.0 and leave a log line, while a missing, empty or not-a-number HID reading
// replies 0.0 silently. When the brand contains both names, both sources are asked and the HID
// value is the reply: TC0F holds 58, but bothBrandsAppleWins expects 47.26 rounded to 47.3. An SMC
// failure is still logged in that situation. The code -536870195 in intelNeverOpened is
// kIOReturnNotOpen printed as a signed number.
INSTANTIATE_TEST_SUITE_P(
    Brands, CpuTemperDispatchTest,
    ::testing::Values(
        DispatchCase{
            "intelOk", "Intel(R) Core(TM) i9-9880H CPU @ 2.30GHz", nothing, true, {}, 58.0, {}, true, false},
        DispatchCase{"intelNegative",
                     "Intel",
                     [](SimulatedSmcDriver &s) {
                         // The top bit is a plain sign and the other seven bits are the size: 0xB2
                         // is the sign plus 0x32, so -50. Read as two's complement it would be
                         // -78.
                         s.setKey("TC0F", DataTypes::SP78, {0xB2, 0});
                     },
                     true,
                     {},
                     -50.0,
                     {},
                     true,
                     false},
        DispatchCase{"intelKeyMissing",
                     "Intel",
                     [](SimulatedSmcDriver &s) { s.removeKey("TC0F"); },
                     true,
                     {},
                     0.0,
                     {"get cpu temper error keyNotFound(code: \"TC0F\")"},
                     true,
                     false},
        DispatchCase{"intelResult1",
                     "Intel",
                     [](SimulatedSmcDriver &s) { s.setKeyResult("TC0F", 1); },
                     true,
                     {},
                     0.0,
                     {"get cpu temper error unknown(kIOReturn: 0, SMCResult: 1)"},
                     true,
                     false},
        DispatchCase{"intelNotPrivileged",
                     "Intel",
                     [](SimulatedSmcDriver &s) { s.setCallReturn(kIOReturnNotPrivileged); },
                     true,
                     {},
                     0.0,
                     {"get cpu temper error notPrivileged"},
                     true,
                     false},
        DispatchCase{"intelNeverOpened",
                     "Intel",
                     nothing,
                     false,
                     {},
                     0.0,
                     {"get cpu temper error unknown(kIOReturn: -536870195, SMCResult: 0)"},
                     true,
                     false},
        DispatchCase{"appleFirstNotMax", "Apple M1 Pro", nothing, false, {40.0, 80.0}, 40.0, {}, false, true},
        DispatchCase{"appleOneDecimal", "Apple M2", nothing, false, {47.26, 80.0}, 47.3, {}, false, true},
        DispatchCase{
            "appleFirstHasNoEvent", "Apple M2", nothing, false, {std::nullopt, 55.0}, 0.0, {}, false, true},
        DispatchCase{"appleNoService", "Apple M2", nothing, false, {}, 0.0, {}, false, true},
        DispatchCase{"appleNotANumber", "Apple M2", nothing, false, {std::nan("")}, 0.0, {}, false, true},
        DispatchCase{"bothBrandsAppleWins", "Apple Intel", nothing, true, {47.26}, 47.3, {}, true, true},
        DispatchCase{"bothBrandsSmcFailureStillLogged",
                     "Intel Apple",
                     [](SimulatedSmcDriver &s) { s.removeKey("TC0F"); },
                     true,
                     {36.0},
                     36.0,
                     {"get cpu temper error keyNotFound(code: \"TC0F\")"},
                     true,
                     true},
        DispatchCase{
            "neither", "AMD Ryzen 9 7950X 16-Core Processor", nothing, true, {47.0}, 0.0, {}, false, false},
        DispatchCase{"caseSensitive", "intel apple", nothing, true, {47.0}, 0.0, {}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GetCPUTemperTest, FormatsTheFirstServiceWithOneDecimal)
{
    struct Case {
        std::vector<double> values;
        std::string text;
    };
    // 47.25 is held exactly in binary, so it is a true tie and rounds to the even digit, giving
    // 47.2, while 47.26 goes up to 47.3. The 90.0 behind it must not affect the text.
    for (const Case &c : {Case{{47.26}, "47.3"}, Case{{47.25, 90.0}, "47.2"}, Case{{-3.04}, "-3.0"},
                          Case{{100.0}, "100.0"}, Case{{0.04}, "0.0"}}) {
        SCOPED_TRACE(c.text);
        SimulatedHidEventSystem hid;
        for (double v : c.values)
            hid.addThermal(std::nullopt, v);
        std::string text;
        const std::string echo = echoed([&](std::FILE *out) { text = temp_sensor::GetCPUTemper(hid, out); });
        EXPECT_EQ(text, c.text);
        // The separator goes to the stream alone; the returned text ends after the decimal.
        EXPECT_EQ(echo, c.text + ", ");
    }
    SimulatedHidEventSystem none;
    // Without a service the result is empty and nothing is printed, not even the separator.
    EXPECT_EQ(echoed([&](std::FILE *out) { EXPECT_EQ(temp_sensor::GetCPUTemper(none, out), ""); }), "");
}

TEST(OpenSmcIfIntelTest, OpensOnlyOnIntelAndLogsTheFailure)
{
    using Step = SmcDriver::OpenOutcome::Step;
    struct Case {
        const char *brand;
        Step step;
        bool attempted;
        std::vector<std::string> log;
    };
    for (const Case &c :
         {Case{"Intel(R) Xeon(R)", Step::Opened, true, {}},
          Case{"Intel(R) Xeon(R)", Step::NoService, true, {"SMC open error driverNotFound"}},
          Case{"Intel(R) Xeon(R)", Step::MatchingFailed, true, {"SMC open error driverNotFound"}},
          Case{"Intel(R) Xeon(R)", Step::OpenFailed, true, {"SMC open error failedToOpen"}},
          Case{"Apple M1", Step::Opened, false, {}}, Case{"", Step::Opened, false, {}}}) {
        SCOPED_TRACE(c.brand);
        SimulatedSmcDriver smc;
        // The error code is passed in the Opened row too, and that row still expects success, so
        // the step decides the outcome and not the code.
        smc.setOpenOutcome({c.step, kIOReturnError, c.step == Step::Opened ? 9u : 0u});
        SMCKit kit(smc);
        LogCapture log;
        openSmcIfIntel(c.brand, kit);
        EXPECT_EQ(log.lines, c.log);
        // The rows that are not Intel are set up to open successfully, so a handle of 0 there
        // shows that no attempt was made.
        EXPECT_EQ(kit.connection(), c.attempted && c.step == Step::Opened ? 9u : 0u);
        EXPECT_EQ(smc.isOpen(), c.attempted && c.step == Step::Opened);
    }
}

TEST(ThermalHidTest, GroupsReadTheirOwnEventsAndNames)
{
    SimulatedHidEventSystem hid;
    hid.addThermal("PMU tdie1", 47.26);
    hid.addThermal(std::nullopt, std::nullopt);
    hid.addService(
        {{ThermalHid::kPowerUsagePage, ThermalHid::kCurrentUsage}, "ibus", {{ThermalHid::kPowerEvent, 1.5}}});
    // Carries both kinds of event. The voltage reader must pick 12.0 from the power event and
    // leave the 33.0 alone.
    hid.addService({{ThermalHid::kPowerUsagePage, ThermalHid::kVoltageUsage},
                    std::nullopt,
                    {{ThermalHid::kPowerEvent, 12.0}, {ThermalHid::kTemperatureEvent, 33.0}}});

    // A service without an event or a name still takes its place, as 0.0 and "noname", so values
    // and names can be matched by position.
    EXPECT_EQ(ThermalHid::returnThermalValues(hid), (std::vector<double>{47.26, 0.0}));
    EXPECT_EQ(ThermalHid::thermalArray(hid), (std::vector<std::string>{"PMU tdie1", "noname"}));
    EXPECT_EQ(ThermalHid::returnCurrentValues(hid), (std::vector<double>{1.5}));
    EXPECT_EQ(ThermalHid::currentArray(hid), (std::vector<std::string>{"ibus"}));
    EXPECT_EQ(ThermalHid::returnVoltageValues(hid), (std::vector<double>{12.0}));
    EXPECT_EQ(ThermalHid::voltageArray(hid), (std::vector<std::string>{"noname"}));
    // Reading a power group by temperature event finds no current temperature.
    EXPECT_EQ(ThermalHid::getThermalValues(hid, ThermalHid::matching(0xFF08, 2)), (std::vector<double>{0.0}));

    // 31.25 is an exact tie and rounds to the even digit, 31.2. The separator also follows the
    // last value.
    EXPECT_EQ(echoed([&](std::FILE *out) {
                  ThermalHid::dumpValues({47.26, 0.0, 31.25}, out);
              }),
              "47.3, 0.0, 31.2, ");
    EXPECT_EQ(echoed([&](std::FILE *out) { ThermalHid::dumpNames({"a", "noname"}, out); }), "a, noname, ");
}

TEST(ThermalHidTest, MonitorPrintsNamesOnceThenOneLinePerRound)
{
    SimulatedHidEventSystem hid;
    hid.addThermal("die", 50.0);
    hid.addThermal("nand", 30.04);
    std::vector<std::chrono::microseconds> sleeps;
    const std::string text = echoed([&](std::FILE *out) {
        ThermalHid::main222(
            hid, 3,
            [&](std::chrono::microseconds d) {
                sleeps.push_back(d);
                // Raises the first sensor during each pause, to 51 and then 52. The expected text
                // therefore holds only if the values are read again in every round.
                hid.setEventValue(0, ThermalHid::kTemperatureEvent,
                                  50.0 + static_cast<double>(sleeps.size()));
            },
            out);
    });
    EXPECT_EQ(text, "die, nand, \n50.0, 30.0, \n51.0, 30.0, \n52.0, 30.0, \n");
    // Three rounds need two pauses of one second each; there is none after the last round.
    EXPECT_EQ(sleeps, (std::vector<std::chrono::microseconds>(2, std::chrono::microseconds(1000000))));
}

} // namespace
