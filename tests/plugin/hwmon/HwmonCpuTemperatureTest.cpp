/*
 * Checks which sensor counts as the CPU temperature, and in what order the fallbacks come, against
 * small sysfs trees written to a temporary folder. A table pairs each tree with the reading
 * expected from it; one parameterised body writes the tree, builds a reader on that root and
 * compares. The later tests keep one reader alive while the files change beneath it, so they also
 * pin what lasts between reads: the name of the current source, what has been logged, and the
 * number of reads until the next search. One more test lists the same kind of tree as named
 * thermal services.
 */
#include "plugin/hwmon/HwmonCpuTemperature.h"
#include "plugin/host/SystemLog.h"
#include "plugin/sensors/HwmonEventSystem.h"
#include "plugin/sensors/ThermalHid.h"
#include "tests/plugin/hwmon/SysfsTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace
{

// One machine of the table. File contents are millidegrees, as the kernel writes them, while the
// expected value is in degrees, so "55250\n" pairs with 55.25. An empty optional means that no
// sensor in the tree may be accepted.
struct HwmonCase {
    // Becomes part of the generated test name, so it has to be unique in the table and consist of
    // letters, digits and underscores only.
    const char *name;
    Tree files;
    std::optional<double> expected;
};

// WithParamInterface is used and not TestWithParam, because SysfsTreeTest already derives from
// testing::Test and a second Test base would make the class ambiguous.
class HwmonCpuTemperatureTest : public SysfsTreeTest, public ::testing::WithParamInterface<HwmonCase>
{
};

using HwmonEventSystemTest = SysfsTreeTest;

TEST_P(HwmonCpuTemperatureTest, ReadsTheCpuPackageSensor)
{
    // The files have to be there before the first read: after a search that finds nothing, the
    // next one comes only after kRescanEvery reads.
    write(GetParam().files);
    HwmonCpuTemperature source(m_root);
    // Compared bit for bit. This holds when the integer is divided by 1000, as 48312 / 1000.0
    // rounds to the same double as the literal 48.312; multiplying by 0.001 could miss it by the
    // last bit.
    EXPECT_EQ(source.read(), GetParam().expected);
    // An empty reading has to come out as exactly 0.0 here, the value that stands for "no reading"
    // in this accessor.
    EXPECT_DOUBLE_EQ(source.readCelsius(), GetParam().expected.value_or(0.0));
}

// Holds three acceptable answers with different values, so the number alone tells which source was
// used: 52.0 from the package label, 70.0 from the x86_pkg_temp zone, 61.0 from Core 0. Core 0 is
// hotter than the package, so a reader that just took the maximum of the driver would fail. The
// acpitz and nvme entries come first by device number and must be passed over.
const Tree kIntelLaptop = {
    {"class/hwmon/hwmon0/name", "acpitz\n"},
    {"class/hwmon/hwmon0/temp1_input", "27800\n"},
    {"class/hwmon/hwmon1/name", "nvme\n"},
    {"class/hwmon/hwmon1/temp1_label", "Composite\n"},
    {"class/hwmon/hwmon1/temp1_input", "38850\n"},
    {"class/hwmon/hwmon4/name", "coretemp\n"},
    {"class/hwmon/hwmon4/temp2_label", "Core 0\n"},
    {"class/hwmon/hwmon4/temp2_input", "61000\n"},
    {"class/hwmon/hwmon4/temp1_label", "Package id 0\n"},
    {"class/hwmon/hwmon4/temp1_input", "52000\n"},
    {"class/thermal/thermal_zone0/type", "x86_pkg_temp\n"},
    {"class/thermal/thermal_zone0/temp", "70000\n"},
};

// Works on its own copy, so the shared base tree stays as it is for the next case. Paths can be
// added or replaced but not removed; a case that needs a sensor to drop out gives it unusable
// content instead, such as "busy\n".
Tree with(Tree tree, const Tree &changes)
{
    // Assigning through the index overwrites an existing path, where insert() would silently keep
    // the old content.
    for (const auto &[path, content] : changes)
        tree[path] = content;
    return tree;
}

// Together the rows fix the ranking. A coretemp package beats drivers with lower numbers; Tdie
// beats Tctl, and Tccd1 is passed over even when hotter than Tdie; the hottest core is used only
// without a usable package, yet before an acpitz zone, which comes last. A reading of zero, below
// zero or 255 degrees moves on to the next source: with coretemp at -5000, cpu_thermal's 10000
// gives 10.0. Devices go by number, so hwmon9 beats hwmon10, which sorting as text would reverse.
INSTANTIATE_TEST_SUITE_P(
    Machines, HwmonCpuTemperatureTest,
    ::testing::Values(HwmonCase{"intelCoretempPackage", kIntelLaptop, 52.0},
                      HwmonCase{"intelPackageUnreadableFallsBackToPackageZone",
                                with(kIntelLaptop, {{"class/hwmon/hwmon4/temp1_input", "busy\n"}}), 70.0},
                      HwmonCase{"amdK10tempPrefersTdie",
                                {{"class/hwmon/hwmon2/name", "k10temp\n"},
                                 {"class/hwmon/hwmon2/temp1_label", "Tctl\n"},
                                 {"class/hwmon/hwmon2/temp1_input", "65250\n"},
                                 {"class/hwmon/hwmon2/temp2_label", "Tdie\n"},
                                 {"class/hwmon/hwmon2/temp2_input", "55250\n"},
                                 {"class/hwmon/hwmon2/temp3_label", "Tccd1\n"},
                                 {"class/hwmon/hwmon2/temp3_input", "58000\n"}},
                                55.25},
                      HwmonCase{"amdK10tempTctlOnly",
                                {{"class/hwmon/hwmon3/name", "k10temp\n"},
                                 {"class/hwmon/hwmon3/temp3_label", "Tccd1\n"},
                                 {"class/hwmon/hwmon3/temp3_input", "58000\n"},
                                 {"class/hwmon/hwmon3/temp1_label", "Tctl\n"},
                                 {"class/hwmon/hwmon3/temp1_input", "49875\n"}},
                                49.875},
                      HwmonCase{"zenpower",
                                {{"class/hwmon/hwmon1/name", "zenpower\n"},
                                 {"class/hwmon/hwmon1/temp1_label", "Tdie\n"},
                                 {"class/hwmon/hwmon1/temp1_input", "44500\n"}},
                                44.5},
                      HwmonCase{"raspberryCpuThermal",
                                {{"class/hwmon/hwmon0/name", "cpu_thermal\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "48312\n"}},
                                48.312},
                      HwmonCase{"coretempWinsOverEarlierDrivers",
                                {{"class/hwmon/hwmon0/name", "cpu_thermal\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "10000\n"},
                                 {"class/hwmon/hwmon12/name", "coretemp\n"},
                                 {"class/hwmon/hwmon12/temp1_label", "Package id 0\n"},
                                 {"class/hwmon/hwmon12/temp1_input", "35000\n"}},
                                35.0},
                      HwmonCase{"readingBelowZeroTriesTheNextSource",
                                {{"class/hwmon/hwmon0/name", "cpu_thermal\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "10000\n"},
                                 {"class/hwmon/hwmon12/name", "coretemp\n"},
                                 {"class/hwmon/hwmon12/temp1_label", "Package id 0\n"},
                                 {"class/hwmon/hwmon12/temp1_input", "-5000\n"}},
                                10.0},
                      HwmonCase{"zeroTdieTriesTctl",
                                {{"class/hwmon/hwmon2/name", "k10temp\n"},
                                 {"class/hwmon/hwmon2/temp1_label", "Tdie\n"},
                                 {"class/hwmon/hwmon2/temp1_input", "0\n"},
                                 {"class/hwmon/hwmon2/temp2_label", "Tctl\n"},
                                 {"class/hwmon/hwmon2/temp2_input", "51000\n"}},
                                51.0},
                      HwmonCase{"absurdlyHotPackageFallsBackToTheZone",
                                with(kIntelLaptop, {{"class/hwmon/hwmon4/temp1_input", "255000\n"}}), 70.0},
                      HwmonCase{"k10tempWithoutLabels",
                                {{"class/hwmon/hwmon0/name", "acpitz\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "27800\n"},
                                 {"class/hwmon/hwmon3/name", "k10temp\n"},
                                 {"class/hwmon/hwmon3/temp1_input", "46125\n"},
                                 {"class/thermal/thermal_zone0/type", "acpitz\n"},
                                 {"class/thermal/thermal_zone0/temp", "27800\n"}},
                                46.125},
                      HwmonCase{"socThermal",
                                {{"class/hwmon/hwmon1/name", "soc_thermal\n"},
                                 {"class/hwmon/hwmon1/temp1_input", "52300\n"}},
                                52.3},
                      HwmonCase{"thinkpadEmbeddedController",
                                {{"class/hwmon/hwmon5/name", "thinkpad\n"},
                                 {"class/hwmon/hwmon5/temp1_input", "49000\n"},
                                 {"class/hwmon/hwmon5/temp2_input", "0\n"},
                                 {"class/thermal/thermal_zone0/type", "acpitz\n"},
                                 {"class/thermal/thermal_zone0/temp", "30000\n"}},
                                49.0},
                      HwmonCase{"laptopDriverWithACpuLabel",
                                {{"class/hwmon/hwmon2/name", "dell_smm\n"},
                                 {"class/hwmon/hwmon2/temp1_label", "Ambient\n"},
                                 {"class/hwmon/hwmon2/temp1_input", "33000\n"},
                                 {"class/hwmon/hwmon2/temp2_label", "CPU\n"},
                                 {"class/hwmon/hwmon2/temp2_input", "58000\n"}},
                                58.0},
                      HwmonCase{"numericOrderOfDevices",
                                {{"class/hwmon/hwmon10/name", "k10temp\n"},
                                 {"class/hwmon/hwmon10/temp1_label", "Tctl\n"},
                                 {"class/hwmon/hwmon10/temp1_input", "60000\n"},
                                 {"class/hwmon/hwmon9/name", "k10temp\n"},
                                 {"class/hwmon/hwmon9/temp1_label", "Tctl\n"},
                                 {"class/hwmon/hwmon9/temp1_input", "50000\n"}},
                                50.0},
                      HwmonCase{"thermalZoneCpuType",
                                {{"class/hwmon/hwmon0/name", "nvme\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "38850\n"},
                                 {"class/thermal/thermal_zone0/type", "iwlwifi_1\n"},
                                 {"class/thermal/thermal_zone0/temp", "41000\n"},
                                 {"class/thermal/thermal_zone1/type", "acpitz\n"},
                                 {"class/thermal/thermal_zone1/temp", "30000\n"},
                                 {"class/thermal/thermal_zone2/type", "cpu-thermal\n"},
                                 {"class/thermal/thermal_zone2/temp", "45600\n"}},
                                45.6},
                      HwmonCase{"thermalZoneAcpiLast",
                                {{"class/thermal/thermal_zone0/type", "iwlwifi_1\n"},
                                 {"class/thermal/thermal_zone0/temp", "41000\n"},
                                 {"class/thermal/thermal_zone1/type", "acpitz\n"},
                                 {"class/thermal/thermal_zone1/temp", "30000\n"}},
                                30.0},
                      HwmonCase{"onlyUnrelatedSensors",
                                {{"class/hwmon/hwmon0/name", "nvme\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "38850\n"},
                                 {"class/thermal/thermal_zone0/type", "iwlwifi_1\n"},
                                 {"class/thermal/thermal_zone0/temp", "41000\n"}},
                                std::nullopt},
                      HwmonCase{"coretempWithoutPackageTakesTheHottestCore",
                                {{"class/hwmon/hwmon1/name", "coretemp\n"},
                                 {"class/hwmon/hwmon1/temp2_label", "Core 0\n"},
                                 {"class/hwmon/hwmon1/temp2_input", "61000\n"},
                                 {"class/hwmon/hwmon1/temp3_label", "Core 1\n"},
                                 {"class/hwmon/hwmon1/temp3_input", "67000\n"},
                                 {"class/hwmon/hwmon1/temp4_label", "Core 2\n"},
                                 {"class/hwmon/hwmon1/temp4_input", "0\n"},
                                 {"class/thermal/thermal_zone0/type", "acpitz\n"},
                                 {"class/thermal/thermal_zone0/temp", "30000\n"}},
                                67.0},
                      HwmonCase{"noSensorsAtAll", {{"class/.keep", ""}}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Names and values are two separate lists matched by index, so both have to keep the same length
// and order. Devices and inputs are sorted by number: temp10 comes last, where text order would
// put it between temp1 and temp2.
TEST_F(HwmonEventSystemTest, ListsEveryTemperatureInputAsAThermalService)
{
    // Three additions to the base tree: an input without a label, which is then named by its
    // number; a file with no number between "temp" and "_input", which must not be listed; and an
    // input whose content is no number.
    write(with(kIntelLaptop, {{"class/hwmon/hwmon4/temp10_input", "33000\n"},
                              {"class/hwmon/hwmon4/temp_foo_input", "1\n"},
                              {"class/hwmon/hwmon1/temp2_input", "junk\n"}}));
    HwmonEventSystem hwmon(m_root);
    EXPECT_EQ(ThermalHid::thermalArray(hwmon),
              (std::vector<std::string>{"acpitz temp1", "nvme Composite", "nvme temp2",
                                        "coretemp Package id 0", "coretemp Core 0", "coretemp temp10"}));
    // The unreadable nvme temp2 keeps its place with 0.0. Leaving it out would shift 52.0 and the
    // values after it onto the wrong names.
    EXPECT_EQ(ThermalHid::returnThermalValues(hwmon),
              (std::vector<double>{27.8, 38.85, 0.0, 52.0, 61.0, 33.0}));
    // The tree has neither current nor voltage inputs, so a temperature filed under the wrong kind
    // would show up in one of these lists.
    EXPECT_TRUE(ThermalHid::returnCurrentValues(hwmon).empty());
    EXPECT_TRUE(ThermalHid::voltageArray(hwmon).empty());
}

// Which source a reading came from is logged once, when it changes; a tree without any source once too.
using HwmonSourceTest = LoggedSysfsTreeTest;

// One reader goes through four states of the tree, each taking away the source in use. The log is
// not cleared in between, so its size counts the changes: 1, 2, 3, 4.
TEST_F(HwmonSourceTest, LogsOnceWhenTheSourceChangesAndOnceWhenThereIsNone)
{
    write(kIntelLaptop);
    HwmonCpuTemperature source(m_root);
    // Several reads in a row, because a single one could not show that an unchanged source stays
    // silent.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(source.read(), 52.0);
    EXPECT_EQ(m_log, std::vector<std::string>{"CPU temperature from coretemp Package id 0"});
    EXPECT_EQ(source.sourceName(), "coretemp Package id 0");

    // The package sensor answers nonsense: the same sensor as a thermal zone, logged once.
    write({{"class/hwmon/hwmon4/temp1_input", "-273150\n"}});
    // -273.15 is below zero and therefore refused. The very first read after the change already
    // has to give 70.0; falling back may not wait for a later search.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(source.read(), 70.0);
    EXPECT_EQ(m_log.back(), "CPU temperature from thermal zone x86_pkg_temp");
    EXPECT_EQ(m_log.size(), 2u);

    // That one gone too: the hottest core.
    write({{"class/thermal/thermal_zone0/temp", "0\n"}});
    // Zero is refused for a zone too. The package file still holds the nonsense written before, so
    // Core 0 with 61000 is what remains.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(source.read(), 61.0);
    EXPECT_EQ(m_log.back(), "CPU temperature from coretemp hottest core");
    EXPECT_EQ(m_log.size(), 3u);

    // Every CPU source gone: one line, however many reads follow.
    fs::remove_all(m_root / "class");
    // Brings back an empty class folder, as write() creates the parents of each file. The root
    // thus exists but has no devices, unlike the missing root in the last test.
    write({{"class/.keep", ""}});
    // Far more reads than before, to leave room for repeated searches of the empty tree, which
    // must not log again either.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(source.read(), std::nullopt);
    EXPECT_EQ(m_log.back(), "no CPU temperature sensor found, the CPU temperature reads 0");
    EXPECT_EQ(m_log.size(), 4u);
}

// Measures the distance between two searches by counting the reads that come back empty.
TEST_F(HwmonSourceTest, ADriverLoadedLaterIsFoundWithoutSearchingOnEveryRead)
{
    write({{"class/.keep", ""}});
    HwmonCpuTemperature source(m_root);
    // This read does the first, failing search. The driver's files are written only afterwards, so
    // nothing but a new search can find them.
    EXPECT_EQ(source.read(), std::nullopt);
    write({{"class/hwmon/hwmon0/name", "k10temp\n"},
           {"class/hwmon/hwmon0/temp1_label", "Tctl\n"},
           {"class/hwmon/hwmon0/temp1_input", "44000\n"}});
    // Starts at 1 for the empty read above. The read that succeeds ends the loop uncounted: with a
    // kRescanEvery of 10, ten reads would be empty and the eleventh would find the driver.
    int reads = 1;
    // The bound ends the test when no search ever follows; kRescanEvery must therefore not exceed
    // 100, or the comparison below fails.
    while (!source.read() && reads < 100)
        ++reads;
    EXPECT_EQ(reads, HwmonCpuTemperature::kRescanEvery) << "found on the first search after it appeared";
    // Once found, the source has to answer the next read directly, without another round of
    // waiting.
    EXPECT_EQ(source.read(), 44.0);
}

// Needs no fixture, as no folder may exist. Iterating over a missing directory with
// std::filesystem throws unless an error code is passed, so this also shows that no exception gets
// out of the reader.
TEST(HwmonCpuTemperatureMissingRootTest, ReadsZeroWhenTheTreeIsAbsent)
{
    HwmonCpuTemperature source("/nonexistent/zelvora-sysfs");
    EXPECT_EQ(source.read(), std::nullopt);
    EXPECT_EQ(source.readCelsius(), 0.0);
}

} // namespace
